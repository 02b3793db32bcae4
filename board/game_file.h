// Games saved and opened as files: SGF as command-line match runners write it (GM[4], SZ[n],
// ;B[hh];W[ii] with the column letter first, a = 0) and Piskvork's .psq ("Piskvorky 15x15, ..."
// then "x,y,time" lines counted from 1). The readers check the text and that every move lies on
// the board; whether the moves make a legal game is the caller's to check.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules.h"

namespace board {

// A game as a file carries it. Moves alternate from black.
struct GameFile {
  int size = 15;
  std::optional<int> rule;  // the protocol's INFO rule value, when the file names one
  std::vector<Cell> moves;
};

// The main line of the first game tree (the first variation at every branch). RU, when present,
// is a rule number or name (freestyle, exact five or standard, renju, caro). False with a message
// for the person on anything it cannot use.
bool read_sgf(std::string_view text, GameFile& game, std::string& error);
// The header and the move lines after it; what follows the moves (players, "-1") is ignored.
bool read_psq(std::string_view text, GameFile& game, std::string& error);
std::string write_sgf(const GameFile& game);
// A .psq has no place for the rule: it is left out.
std::string write_psq(const GameFile& game);

}  // namespace board
