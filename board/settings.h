// The settings of the server (from its command line) and of a game (from a request's JSON), and
// the game that a request's settings lay out.
#pragma once

#include <string>
#include <vector>

#include "game_file.h"
#include "rules.h"

namespace board {

struct ServerConfig {
  std::string engine_program;             // the engine, beside the server
  std::string learning_folder;            // given to every engine through INFO folder
  int max_engines = 4;                    // boards (each with its engine) alive at once
  int idle_seconds = 600;                 // a board without a request for this long is ended
  int engine_memory = 200 * 1024 * 1024;  // INFO max_memory of each engine, bytes
};

// A new game as a request asks for it; what the request leaves out keeps these values.
struct Settings {
  int size = 15;
  int rule = RULE_FREESTYLE;
  bool engine_first = false;
  int turn_ms = 1000;
  std::vector<Cell> position;  // moves played before the game goes on, black first
  bool from_file = false;      // the position is a saved game's main line, which may end in five
  // A saved game's whole tree, what it says of the game, and its format ("SGF" or ".psq").
  std::vector<FileMove> tree;
  GameInfo info;
  std::string file_format;
};

// Reads the game settings of a request; false with a message for the person. The position's
// moves are x,y or named as players write them (h8). A game file ("sgf" or "psq") stands in place
// of "position" and brings its board size, and its rule when it names one.
bool parse_settings(const std::string& body, Settings& settings, std::string& error);
// Lays out the settings' game and its opening position; false with a message when the position
// does not fit the board or is already decided (a game file: any of its lines before that line's
// last move).
bool build_game(const Settings& settings, Game& game, std::string& error);

}  // namespace board
