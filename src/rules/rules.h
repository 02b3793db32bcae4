// The rules of a game (INFO rule) and the two questions every program that handles a board asks
// of them: does a stone here win, and may black play here at all. No state: every answer comes
// from the cells, the geometry and the rule it is given.
#pragma once

#include <cstdint>

#include "rules/geometry.h"

// The rule decoded from the INFO rule bit mask, plus which stone value is black (the side that
// made the first move). Plain values, copied freely; all false is freestyle.
//   bit 0 (1): exact five: six or more in a row does not win, for either side;
//   bit 2 (4): renju: black wins only with exactly five and has forbidden points; white wins
//              with five or more. Bit 1 (2) counts as renju when it is the only one of bits 0-3
//              set, since some managers send 2 for renju;
//   bit 3 (8): caro: five or more wins only when not blocked at both ends by opponent stones
//              (the board edge and blocked cells do not block).
// Any other bit is ignored.
struct GameRule {
  bool exact_five = false;
  bool renju = false;
  bool caro = false;
  CellValue black = OPPONENT_STONE;  // ENGINE_STONE or OPPONENT_STONE
};

GameRule decode_rule(int32_t value, CellValue black = OPPONENT_STONE);

// Which side is black on a board where `to_move` is about to play: the side with more stones
// (blocked cells do not count); with equal counts the side to move, since black moves first
// whenever the counts are equal. A difference of two or more (a manager's set-up position)
// still names the side with more stones.
CellValue black_side(const CellValue* cells, Geometry geometry, CellValue to_move);

// Two rules that judge every position alike: black matters only under renju.
inline bool same_rule(const GameRule& a, const GameRule& b) {
  return a.exact_five == b.exact_five && a.renju == b.renju && a.caro == b.caro &&
         (!a.renju || a.black == b.black);
}

inline bool is_freestyle(const GameRule& rule) {
  return !rule.exact_five && !rule.renju && !rule.caro;
}

// Whether a row longer than five fails to win for `side`.
inline bool needs_exact_five(const GameRule& rule, CellValue side) {
  return rule.exact_five || (rule.renju && side == rule.black);
}

// In both questions the cells are CellValues at board_index(x, y), of which those within the
// geometry are the board, and `cell` is a board index.

// Whether a stone of `side` on the empty cell makes a winning five under the rule.
bool makes_win(const CellValue* cells, Geometry geometry, int cell, CellValue side,
               const GameRule& rule);

// Whether black may not play the empty cell: under renju, a move that makes an overline, two
// fours (also on one line) or two open threes, unless it makes a winning five. An open three is
// one that some empty cell, itself not forbidden, turns into a straight four. False for every
// cell when the rule is not renju, and for occupied cells and cells off the board.
bool is_forbidden(const CellValue* cells, Geometry geometry, int cell, const GameRule& rule);
