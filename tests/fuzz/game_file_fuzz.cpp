// The board's readers of game files: SGF and .psq text as it is opened or pasted. A game read
// is written again and read back to the same game (a .psq to the same main line).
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

// The same tree: the same cells after the same parents (the text lines they stood on aside).
bool same_moves(const board::GameFile& a, const board::GameFile& b) {
  if (a.size != b.size || a.moves.size() != b.moves.size()) return false;
  for (size_t i = 0; i < a.moves.size(); ++i) {
    if (!(a.moves[i].cell == b.moves[i].cell) || a.moves[i].parent != b.moves[i].parent) {
      return false;
    }
  }
  return true;
}

void require_on_board(const board::GameFile& game) {
  require(game.size >= board::MIN_SIZE && game.size <= board::MAX_SIZE);
  for (size_t i = 0; i < game.moves.size(); ++i) {
    const board::FileMove& move = game.moves[i];
    require(move.cell.x >= 0 && move.cell.y >= 0 && move.cell.x < game.size &&
            move.cell.y < game.size);
    require(move.parent >= -1 && move.parent < static_cast<int>(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  board::GameFile game;
  if (board::read_sgf(text, game, error)) {
    require_on_board(game);
    board::GameFile again;
    require(board::read_sgf(board::write_sgf(game), again, error));
    require(same_moves(game, again) && again.rule == game.rule);
  } else {
    require(!error.empty());
  }
  error.clear();
  game = {};
  if (board::read_psq(text, game, error)) {
    require_on_board(game);
    board::GameFile again;
    require(board::read_psq(board::write_psq(game), again, error));
    require(again.size == game.size && board::main_line(again) == board::main_line(game));
  } else {
    require(!error.empty());
  }
  return 0;
}
