// Lookup tables shared by the evaluation routines: board geometry of the current game size and
// per-window increments indexed by a five-cell sum. Internal to the evaluation.
#pragma once

#include <cstdint>

#include "position/position.h"
#include "rules/rules.h"
#include "types.h"

// Largest five-cell sum: five blocked cells.
constexpr int MAX_WINDOW_SUM = 5 * BLOCKED_CELL;

// A window's increments for both sides packed in one word, so that summing windows is one add.
// Engine half in bits 0..31, opponent half in bits 32..63; in each half the score increment
// takes bits 0..26 and the count of five-windows bits 27..31. No half can carry into the next:
// a cell has at most 20 windows, so at most 20 fives and at most 10 * 1288457 + 10 * 288365
// score, well below 2^27.
constexpr int FIVE_SHIFT = 27;
constexpr uint32_t SCORE_MASK = (1u << FIVE_SHIFT) - 1;
inline int32_t engine_increment(uint64_t packed) {
  return static_cast<int32_t>(packed & SCORE_MASK);
}
inline int32_t opponent_increment(uint64_t packed) {
  return static_cast<int32_t>((packed >> 32) & SCORE_MASK);
}
inline bool engine_five(uint64_t packed) {
  return (packed & 0xF8000000ull) != 0;
}
inline bool opponent_five(uint64_t packed) {
  return (packed & 0xF800000000000000ull) != 0;
}

// [0]: orthogonal lines, [1]: diagonal lines. Rebuilt by install_window_weights.
extern uint64_t window_increments[2][MAX_WINDOW_SUM + 1];

// Threat flags of a window sum, for classify_threats.
constexpr uint8_t ENGINE_TWO = 1, ENGINE_THREE = 2, ENGINE_FOUR = 4;
constexpr uint8_t OPPONENT_TWO = 8, OPPONENT_THREE = 16, OPPONENT_FOUR = 32;
extern uint8_t window_threat_flags[MAX_WINDOW_SUM + 1];

// Geometry of the current board size, rebuilt whenever board_width or board_height changes.
// line_back / line_forward: on-board steps from a cell (by board index) against / along each
// direction, capped at 5.
extern int geometry_width;
extern int geometry_height;
extern int8_t line_back[MAX_CELLS][4];
extern int8_t line_forward[MAX_CELLS][4];

void build_geometry();

// Whether a five-window through the empty cell at `index` really wins for `side` under the
// game's rule: always in freestyle, so freestyle pays nothing for the question.
inline bool five_window_wins(const CellValue* board, int index, CellValue side) {
  return is_freestyle(game_rule) || makes_win(board, game_geometry(), index, side, game_rule);
}
inline void ensure_geometry() {
  if (geometry_width != board_width || geometry_height != board_height) build_geometry();
}
