// What the evaluation routines share: per-window increments and threat flags indexed by a
// five-cell sum, and the store of a cell's re-scoring by increments. Internal to the evaluation.
#pragma once

#include <cstdint>

#include "eval/candidates.h"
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

// Whether a five-window through the empty cell at `index` really wins for `side` under the
// position's rule: always in freestyle, so freestyle pays nothing for the question.
inline bool five_window_wins(const Position& position, int index, CellValue side) {
  return is_freestyle(position.rule) ||
         makes_win(position.board, position.geometry, index, side, position.rule);
}

// Stores the re-scored pair of an empty cell from its old scores and the packed increments of
// the windows through both it and the stone, before (old_windows) and after (new_windows).
inline void store_line_rescore(int index, int32_t engine_score, int32_t opponent_score,
                               uint64_t old_windows, uint64_t new_windows, Position& position) {
  engine_score += engine_increment(new_windows) - engine_increment(old_windows);
  opponent_score += opponent_increment(new_windows) - opponent_increment(old_windows);
  if (engine_five(new_windows) && five_window_wins(position, index, ENGINE_STONE))
    engine_score = WIN_SCORE;
  if (opponent_five(new_windows) && five_window_wins(position, index, OPPONENT_STONE))
    opponent_score = WIN_SCORE;
  set_cell_score_at(position.engine_candidates, index, engine_score);
  set_cell_score_at(position.opponent_candidates, index, opponent_score);
}
