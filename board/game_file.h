// Games saved and opened as files: SGF as command-line match runners write it (GM[4], SZ[n],
// ;B[hh];W[ii] with the column letter first, a = 0), with its variations, and Piskvork's .psq
// ("Piskvorky 15x15, ..." then "x,y,time" lines counted from 1), which holds one line of play. The
// readers check the text and that every move lies on the board; whether the moves make a legal
// game is the caller's to check.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules.h"

namespace board {

// One move of a file's game tree.
struct FileMove {
  Cell cell;
  int parent = -1;  // the index of the move before it, -1 for a first move
  int line = 0;     // the line of the text it stands on, from 1
};

// What SGF says of the game besides its moves; empty when unknown.
struct GameInfo {
  std::string black;   // PB
  std::string white;   // PW
  std::string date;    // DT, as written: 2024-05-01
  std::string result;  // RE: B+, W+, B+F, 0 (a draw)
};

// A game as a file carries it. Moves alternate from black. Every move stands after its parent;
// of the moves after the same one, the first in the list continues the main line and the others
// begin variations.
struct GameFile {
  int size = 15;
  std::optional<int> rule;  // the protocol's INFO rule value, when the file names one
  std::vector<FileMove> moves;
  GameInfo info;
};

// The first game of an SGF collection, its variations included. RU, when present, is a rule
// number or name (freestyle, exact five or standard, renju, caro). False with a message for the
// person on anything it cannot use, naming the line.
bool read_sgf(std::string_view text, GameFile& game, std::string& error);
// The header and the move lines after it, then the players and Piskvork's closing numbers. Any
// other line is refused with its number and text.
bool read_psq(std::string_view text, GameFile& game, std::string& error);
// The whole tree, the rule by name (RU[renju]) and what the info knows.
std::string write_sgf(const GameFile& game);
// The main line. A .psq has no place for the rule: it is left out.
std::string write_psq(const GameFile& game);
// The main line's moves: first moves after first moves from the start.
std::vector<Cell> main_line(const GameFile& game);
// A tree of one line.
std::vector<FileMove> single_line(const std::vector<Cell>& moves);
// The name RU is written with, and the protocol's number for a name or number RU holds.
std::string rule_name(int rule);
bool sgf_rule(const std::string& value, int& rule);

}  // namespace board
