// The threat view of a board: for every empty cell and each side, what a stone of that side there
// would make (a five, a four, an open three and their combinations), kept incrementally as single
// cells change. The guided search reads it for its forced answers, its move choice and its proofs,
// so that none of them scans the board.
#pragma once

#include <cstdint>

#include "rules/rules.h"

// What a stone of one side on an empty cell makes, weakest first: the strength order. Every code
// from FOUR up makes a four except DOUBLE_THREE, which makes none (makes_four below).
//   OPEN_THREE: a three that one more stone turns into an open four;
//   FOUR: one five point afterwards, on one line (under caro also two that one stone stops);
//   DOUBLE_THREE: open threes on two or more lines;
//   FOUR_THREE: a four and an open three on another line;
//   OPEN_FOUR: two five points on one line, four stones between them (.XXXX.);
//   DOUBLE_FOUR: fours on two lines, or two five points on one line that are not an open four
//                (X.XXX.X);
//   FIVE: a winning five under the rule.
// Fives, fours and threes are judged by the rule: under exact five (and for renju's black) an
// overline is no five, so a four whose only five point makes six is no four; under caro a five
// blocked by opponent stones at both ends is no five, and two five points on one line count as
// two only when a stone on either leaves the other a winning five (O.XXXX. is a four: a stone
// on its right closes both). Only fives, fours and threes through the
// cell count: a five point is an empty cell that, with the stone, completes a five on the same
// line with only the side's stones between them. Renju's black is judged by the patterns alone
// (a three whose four point is forbidden still counts); view_forbidden tells its forbidden
// points.
enum class CellThreat : uint8_t {
  NONE = 0,
  OPEN_THREE,
  FOUR,
  DOUBLE_THREE,
  FOUR_THREE,
  OPEN_FOUR,
  DOUBLE_FOUR,
  FIVE,
};
constexpr int CELL_THREAT_COUNT = 8;

// A set of board cells (board_index), one bit each.
struct CellSet {
  uint64_t words[(MAX_CELLS + 63) / 64];
};

// The view of one board for both sides: side index 0 is ENGINE_STONE, 1 OPPONENT_STONE.
// Invariants: codes[s][cell] is the code of every empty cell of the board (NONE for occupied
// cells and cells off the board); at_least[s][c] holds exactly the empty cells whose code for
// side s is c or stronger (so at_least[s][NONE] holds every empty cell of the board);
// counts[s][c] counts the empty cells of code exactly c; maybe_forbidden holds the empty
// cells where black under renju would make an overline, two fours or two threes by the patterns
// (a superset of the forbidden points: is_forbidden decides). Holds no pointers; copied whole.
struct ThreatView {
  Geometry geometry;
  GameRule rule;
  uint8_t codes[2][MAX_CELLS];             // CellThreat, at board_index
  uint8_t shapes[2][4][MAX_CELLS];         // the module's own per-line shapes
  CellSet at_least[2][CELL_THREAT_COUNT];  // [side][code]: code or stronger
  int16_t counts[2][CELL_THREAT_COUNT];    // [side][code]: exactly that code
  CellSet maybe_forbidden;
  // Each line of each direction packed two bits a cell (0 empty, 1 ENGINE_STONE, 2
  // OPPONENT_STONE, 3 a wall: a blocked cell or beyond the board), the cell at step k of the line
  // in bits 2 * (k + 5): five walls of margin on either side, so that reading the five cells
  // each way of any board cell is one shift.
  uint64_t lines[4][2 * MAX_SIDE];
  uint8_t variant[2];  // [side]: which tables judge its lines (exact five, caro)
};

inline bool cell_in(const CellSet& set, int cell) {
  return (set.words[cell >> 6] >> (cell & 63) & 1) != 0;
}

inline int threat_side_index(CellValue side) {
  return side == ENGINE_STONE ? 0 : 1;
}

// The view of a board from scratch (cells at board_index, geometry and rule as the position's).
void threat_view_refresh(ThreatView& view, const CellValue* board, Geometry geometry,
                         const GameRule& rule);

// The board's cell changed (a stone placed or taken off, a blocked cell); the board already shows
// the change. Updates the cells whose codes the change can touch: the cell itself and those on its
// four lines within five steps (under caro without exact five, where a five's end may lie past a
// long run, also up to five cells beyond a run of stones next to the cell).
void threat_view_change(ThreatView& view, const CellValue* board, int cell);

inline CellThreat threat_code(const ThreatView& view, CellValue side, int cell) {
  return static_cast<CellThreat>(view.codes[threat_side_index(side)][cell]);
}

inline bool makes_four(CellThreat code) {
  return code >= CellThreat::FOUR && code != CellThreat::DOUBLE_THREE;
}

// Whether side has a cell of the code or stronger; and how many such cells.
bool has_threat(const ThreatView& view, CellValue side, CellThreat at_least);
int threat_count(const ThreatView& view, CellValue side, CellThreat at_least);

// Writes the cells (board indexes, ascending) whose code for side is at least `at_least` into
// cells (room for MAX_CELLS); returns how many.
int threat_cells(const ThreatView& view, CellValue side, CellThreat at_least, int16_t* cells);

// The same for the cells where side makes a four or better (makes_four), strongest code first
// and ascending within a code.
int four_cells(const ThreatView& view, CellValue side, int16_t* cells);

// The cells where the other side may stop side's fives (board indexes, the five points in
// ascending order first; room for MAX_CELLS): the five points and, under caro, the open far end
// of a five whose near end an opponent stone closes already. Returns how many. With two fives
// or more, a cell may stop only some of them.
int five_blocks(const ThreatView& view, const CellValue* board, CellValue side, int16_t* cells);

// The directions (bit d for LINE_DX[d], LINE_DY[d]) in which a stone of side on the empty cell
// makes two five points on one line: an open four, or X.XXX.X.
int open_four_lines(const ThreatView& view, CellValue side, int cell);

// Whether black may not play the empty cell under the view's rule: the exact answer of
// is_forbidden, asked only where maybe_forbidden holds the cell.
bool view_forbidden(const ThreatView& view, const CellValue* board, int cell);
