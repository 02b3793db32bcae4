/*
 * Turns the stones around a cell into one score per side. install_window_weights sets the weights
 * and then derives the tables from them; score_cell reads only the tables, so a changed weight has
 * no effect on it until build_window_tables runs again. score_cell adds the packed increments of
 * the windows on four lines, unpacks both sides from the one total, puts WIN_SCORE in place of a
 * sum whose five the rule accepts, and passes the results to the two candidate lists.
 */
#include "eval/score.h"

#include "eval/candidates.h"
#include "eval/tables.h"
#include "position/position.h"
#include "rules/rules.h"

WindowWeights window_weights;
uint64_t window_increments[2][MAX_WINDOW_SUM + 1];
uint8_t window_threat_flags[MAX_WINDOW_SUM + 1];

namespace {

// Both values must be non-negative and below 2^27. A negative one would set the five-count bits
// and, on the engine's side, spill into the opponent's half. The attack weights rise with the
// stone count, so their differences stay positive.
uint64_t pack_increments(int32_t engine, bool engine_fives, int32_t opponent, bool opponent_fives) {
  // A five-window's own score increment is dropped: WIN_SCORE replaces that sum anyway.
  uint64_t low = engine_fives ? (1ull << FIVE_SHIFT) : static_cast<uint64_t>(engine);
  uint64_t high = opponent_fives ? (1ull << FIVE_SHIFT) : static_cast<uint64_t>(opponent);
  return low | (high << 32);
}

void build_window_tables() {
  const WindowWeights& w = window_weights;
  for (int line_set = 0; line_set < 2; ++line_set) {
    const int32_t* attack = line_set == 0 ? w.attack_orthogonal : w.attack_diagonal;
    const int32_t* defence = line_set == 0 ? w.defence_orthogonal : w.defence_diagonal;
    // Covers every sum up to the maximum, including those with a digit of 5 or more: the tests u <
    // 5 and t < 5 keep these from reading past the weight arrays, and they stay at zero like
    // windows that hold both sides.
    for (int sum = 0; sum <= MAX_WINDOW_SUM; ++sum) {
      int u = sum % 10;
      int t = (sum / 10) % 10;
      int32_t engine = 0, opponent = 0;
      if (u == 0 && t == 0) {
        engine = opponent = attack[1];
      } else if (t == 0 && u < 5) {
        engine = attack[u + 1] - attack[u];
        opponent = defence[u];
      } else if (u == 0 && t < 5) {
        opponent = attack[t + 1] - attack[t];
        engine = defence[t];
      }
      window_increments[line_set][sum] =
          pack_increments(engine, u == 4 && t == 0, opponent, t == 4 && u == 0);
    }
  }
  for (int sum = 0; sum <= MAX_WINDOW_SUM; ++sum) {
    int u = sum % 10;
    int t = (sum / 10) % 10;
    // At most one flag is set per sum, and none if both digits are nonzero. The flags do not
    // depend on the weights or the line, so one table serves all lines.
    uint8_t flags = 0;
    if (t == 0) {
      if (u == 2) flags |= ENGINE_TWO;
      if (u == 3) flags |= ENGINE_THREE;
      if (u == 4) flags |= ENGINE_FOUR;
    }
    if (u == 0) {
      if (t == 2) flags |= OPPONENT_TWO;
      if (t == 3) flags |= OPPONENT_THREE;
      if (t == 4) flags |= OPPONENT_FOUR;
    }
    window_threat_flags[sum] = flags;
  }
}

// Makes the tables usable even before the first game start installs them.
const bool weights_installed_at_start = (install_window_weights(), true);

}  // namespace

void install_window_weights() {
  window_weights = WindowWeights{
      {0, 213, 6447, 13419, 51191, 3269017},
      {0, 92, 2074, 13673, 95140, 3269017},
      {0, 150, 1481, 28256, 1288457},
      {0, 820, 5585, 24330, 288365},
  };
  build_window_tables();
}

// Sum of the packed increments of every window through the board cell at index along one line;
// back and forward are the on-board steps (at most 4 are used).
static inline uint64_t line_windows(const CellValue* board, int index, int step, int back,
                                    int forward, const uint64_t* increments) {
  if (back > 4) back = 4;
  if (forward > 4) forward = 4;
  // Nine cells give 4 + 4 - 3 = 5 windows. With fewer than five cells the return below also
  // prevents reading the first four past the edge.
  int windows = back + forward - 3;
  if (windows <= 0) return 0;
  const CellValue* cell = board + index - back * step;
  int sum = cell[0] + cell[step] + cell[2 * step] + cell[3 * step];
  uint64_t total = 0;
  for (int w = 0; w < windows; ++w) {
    // sum holds four cells between rounds: the fifth completes the window, and its first cell is
    // dropped after the lookup.
    sum += cell[(w + 4) * step];
    total += increments[sum];
    sum -= cell[w * step];
  }
  return total;
}

void score_cell(int x, int y, Position& position) {
  const int index = board_index(x, y);
  const CellValue* board = position.board;
  int32_t engine_score = OCCUPIED_SCORE, opponent_score = OCCUPIED_SCORE;
  if (board[index] == EMPTY_CELL) {
    // Far enough from the edges of an empty board, a cell has ten orthogonal and ten diagonal
    // windows and scores 1 + 10 * 213 + 10 * 92 = 3051 for both sides.
    const LineExtents& extents = line_extents(position.geometry, x, y);
    const int8_t* back = extents.back;
    const int8_t* forward = extents.forward;
    uint64_t total =
        line_windows(board, index, LINE_STEP[0], back[0], forward[0], window_increments[0]) +
        line_windows(board, index, LINE_STEP[1], back[1], forward[1], window_increments[0]) +
        line_windows(board, index, LINE_STEP[2], back[2], forward[2], window_increments[1]) +
        line_windows(board, index, LINE_STEP[3], back[3], forward[3], window_increments[1]);
    // A five-window that the rule refuses (an overline, a five blocked at both ends) leaves
    // the sum of the other windows, which the incremental updates go on from.
    engine_score = engine_five(total) && five_window_wins(position, index, ENGINE_STONE)
                       ? WIN_SCORE
                       : 1 + engine_increment(total);
    opponent_score = opponent_five(total) && five_window_wins(position, index, OPPONENT_STONE)
                         ? WIN_SCORE
                         : 1 + opponent_increment(total);
  }
  // A candidate whose score has not changed returns early there and keeps its key, so scoring it
  // again does not move it in the order.
  set_cell_score_at(position.engine_candidates, index, engine_score);
  set_cell_score_at(position.opponent_candidates, index, opponent_score);
}
