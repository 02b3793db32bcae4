// The board's readers of game files: SGF and .psq text as it is opened or pasted. A game read
// is written again and read back to the same game.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game_file.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

bool same_moves(const board::GameFile& a, const board::GameFile& b) {
  return a.size == b.size && a.moves == b.moves;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  board::GameFile game;
  if (board::read_sgf(text, game, error)) {
    require(game.size >= board::MIN_SIZE && game.size <= board::MAX_SIZE);
    for (const board::Cell& cell : game.moves) {
      require(cell.x >= 0 && cell.y >= 0 && cell.x < game.size && cell.y < game.size);
    }
    board::GameFile again;
    require(board::read_sgf(board::write_sgf(game), again, error));
    require(same_moves(game, again) && again.rule == game.rule);
  } else {
    require(!error.empty());
  }
  error.clear();
  game = {};
  if (board::read_psq(text, game, error)) {
    require(game.size >= board::MIN_SIZE && game.size <= board::MAX_SIZE);
    for (const board::Cell& cell : game.moves) {
      require(cell.x >= 0 && cell.y >= 0 && cell.x < game.size && cell.y < game.size);
    }
    board::GameFile again;
    require(board::read_psq(board::write_psq(game), again, error));
    require(same_moves(game, again));
  } else {
    require(!error.empty());
  }
  return 0;
}
