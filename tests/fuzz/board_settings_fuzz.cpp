// The JSON of a request for a new game, as the board reads it: its settings and the game they
// lay out. A game that opens is saved as the board saves it, in both formats, and the saved file
// opens again to the same stones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "game_file.h"
#include "settings.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

// The game's stones as one line, as the board saves the line it shows.
board::GameFile saved_game(const board::Game& game) {
  board::GameFile file;
  file.size = game.size;
  file.rule = game.rule;
  std::vector<board::Cell> line;
  for (const board::Stone& stone : game.stones) line.push_back({stone.x, stone.y});
  file.moves = board::single_line(line);
  return file;
}

// Opens the text through a request, as the page does with a file or a paste.
void require_reopens(const char* key, const std::string& text, const board::Game& game) {
  board::Settings settings;
  board::Game opened;
  std::string error;
  const std::string body = nlohmann::json{{key, text}}.dump();
  require(board::parse_settings(body, settings, error) &&
          board::build_game(settings, opened, error));
  require(opened.size == game.size && opened.cells == game.cells);
  if (std::string(key) == "sgf") require(opened.rule == game.rule);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  board::Settings settings;
  board::Game game;
  std::string error;
  if (!board::parse_settings(body, settings, error)) {
    require(!error.empty());
    return 0;
  }
  if (!board::build_game(settings, game, error)) {
    require(!error.empty());
    return 0;
  }
  require(game.stones.size() == settings.position.size());
  const board::GameFile file = saved_game(game);
  require_reopens("sgf", board::write_sgf(file), game);
  // A .psq has no rule: it opens under the request's, freestyle by default, and a five that
  // renju would not count can end the game sooner. Only freestyle games go this way.
  if (game.rule == board::RULE_FREESTYLE) require_reopens("psq", board::write_psq(file), game);
  return 0;
}
