#include "eval/apply.h"

#include <cstring>

#include "eval/candidates.h"
#include "eval/score.h"
#include "eval/tables.h"
#include "eval/threats.h"
#include "position/position.h"
#include "rules/rules.h"

namespace {

inline int min_int(int a, int b) {
  return a < b ? a : b;
}
inline int max_int(int a, int b) {
  return a > b ? a : b;
}

uint32_t wrapped_signature(const CandidateList& list) {
  uint32_t sum = 0;
  for (int x = 0; x < board_width; ++x) {
    for (int y = 0; y < board_height; ++y) {
      int32_t score = list.scores[board_index(x, y)];
      if (score >= NOT_CANDIDATE_LIMIT) sum += static_cast<uint32_t>(score);
    }
  }
  return sum;
}

// The geometry must be current (ensure_geometry).
void occupy_cell(int x, int y, Position& position) {
  const MoveCode cell = make_move_code(x, y);
  set_cell_score_at(position.engine_candidates, board_index(x, y), OCCUPIED_SCORE);
  set_cell_score_at(position.opponent_candidates, board_index(x, y), OCCUPIED_SCORE);
  if (position.has_threat_lists) {
    set_cell_class(position.engine_threats, cell, THREAT_NONE);
    set_cell_class(position.opponent_threats, cell, THREAT_NONE);
  }
}

// Classification reaches five steps, scoring four: a change also touches these eight classes.
void classify_five_away(int x, int y, Position& position) {
  static constexpr int OFFSETS[8][2] = {{-5, 0},  {0, -5}, {5, 0},  {0, 5},
                                        {-5, -5}, {-5, 5}, {5, -5}, {5, 5}};
  for (const auto& offset : OFFSETS) {
    const int cx = x + offset[0], cy = y + offset[1];
    if (cx >= 0 && cx < board_width && cy >= 0 && cy < board_height)
      classify_threats(cx, cy, position);
  }
}

// Stores the re-scored pair of an empty cell from its old scores and the packed increments of
// the windows through both it and the stone, before (old_windows) and after (new_windows).
inline void store_line_rescore(int index, int32_t engine_score, int32_t opponent_score,
                               uint64_t old_windows, uint64_t new_windows, Position& position) {
  engine_score += engine_increment(new_windows) - engine_increment(old_windows);
  opponent_score += opponent_increment(new_windows) - opponent_increment(old_windows);
  if (engine_five(new_windows) && five_window_wins(position.board, index, ENGINE_STONE))
    engine_score = WIN_SCORE;
  if (opponent_five(new_windows) && five_window_wins(position.board, index, OPPONENT_STONE))
    opponent_score = WIN_SCORE;
  set_cell_score_at(position.engine_candidates, index, engine_score);
  set_cell_score_at(position.opponent_candidates, index, opponent_score);
}

}  // namespace

void score_five_away(int x, int y, Position& position) {
  for (int d = 0; d < 4; ++d) {
    for (int sign = -1; sign <= 1; sign += 2) {
      const int dx = sign * LINE_DX[d], dy = sign * LINE_DY[d];
      int cx = x + dx, cy = y + dy;
      if (cx < 0 || cx >= board_width || cy < 0 || cy >= board_height) continue;
      const CellValue side = position.board[board_index(cx, cy)];
      if (side != ENGINE_STONE && side != OPPONENT_STONE) continue;
      int run = 0;
      while (cx >= 0 && cx < board_width && cy >= 0 && cy < board_height &&
             position.board[board_index(cx, cy)] == side) {
        ++run;
        cx += dx;
        cy += dy;
      }
      if (run >= 4 && cx >= 0 && cx < board_width && cy >= 0 && cy < board_height &&
          position.board[board_index(cx, cy)] == EMPTY_CELL) {
        score_cell(cx, cy, position);
      }
    }
  }
}

void evaluate_all(Position& position) {
  for (int x = 0; x < board_width; ++x)
    for (int y = 0; y < board_height; ++y) score_cell(x, y, position);
  if (position.has_threat_lists) {
    for (int x = 0; x < board_width; ++x)
      for (int y = 0; y < board_height; ++y) classify_threats(x, y, position);
  }
  position.engine_candidates.signature =
      static_cast<int32_t>(wrapped_signature(position.engine_candidates));
  position.opponent_candidates.signature =
      static_cast<int32_t>(wrapped_signature(position.opponent_candidates));
}

void evaluate_again(Position& position) {
  // The stones go on again one by one: the candidate lists learn their cells only from changes.
  CellValue board[MAX_CELLS];
  std::memcpy(board, position.board, sizeof board);
  const CellValue last_mover = position.last_mover;
  make_empty_position(position, position.has_threat_lists);
  for (int x = 0; x < board_width; ++x) {
    for (int y = 0; y < board_height; ++y) {
      const CellValue value = board[board_index(x, y)];
      if (value == BLOCKED_CELL) {
        block_cell(position, x, y);
      } else if (value != EMPTY_CELL) {
        place_stone(position, x, y, value);
      }
    }
  }
  position.last_mover = last_mover;
}

void apply_stone(int x, int y, Position& position) {
  ensure_geometry();
  const int index = board_index(x, y);
  if (position.board[index] != EMPTY_CELL) occupy_cell(x, y, position);
  for (int d = 0; d < 4; ++d) {
    const int back = min_int(4, line_back[index][d]);
    const int forward = min_int(4, line_forward[index][d]);
    for (int i = -back; i <= forward; ++i) {
      const int cx = x + i * LINE_DX[d], cy = y + i * LINE_DY[d];
      if (position.board[board_index(cx, cy)] != EMPTY_CELL) continue;
      score_cell(cx, cy, position);
      if (position.has_threat_lists) classify_threats(cx, cy, position);
    }
  }
  if (!is_freestyle(game_rule)) score_five_away(x, y, position);
  if (position.has_threat_lists) classify_five_away(x, y, position);
  refresh_keys(position.engine_candidates);
  refresh_keys(position.opponent_candidates);
}

void rescore_cell_on_line(int cx, int cy, int sx, int sy, int direction, Position& position) {
  ensure_geometry();
  const int index = board_index(cx, cy);
  const int32_t engine_score = position.engine_candidates.scores[index];
  const int32_t opponent_score = position.opponent_candidates.scores[index];
  if (engine_score > WIN_THRESHOLD || opponent_score > WIN_THRESHOLD ||
      position.board[index] != EMPTY_CELL) {
    score_cell(cx, cy, position);
    return;
  }
  const CellValue* board = position.board;
  const int step = LINE_STEP[direction];
  const int stone = direction == 1 ? sy - cy : sx - cx;  // the stone's step from the cell
  const CellValue stone_value = board[board_index(sx, sy)];
  const uint64_t* increments = window_increments[direction >= 2];
  const int back = min_int(4, line_back[index][direction]);
  const int forward = min_int(4, line_forward[index][direction]);
  // Windows that miss the stone look the same before and after it and cancel out.
  const int first = max_int(-back, stone - 4);
  const int last = min_int(forward - 4, min_int(stone, 0));
  uint64_t old_windows = 0, new_windows = 0;
  for (int start = first; start <= last; ++start) {
    const CellValue* cell = board + index + start * step;
    const int sum = cell[0] + cell[step] + cell[2 * step] + cell[3 * step] + cell[4 * step];
    new_windows += increments[sum];
    old_windows += increments[sum - stone_value];
  }
  store_line_rescore(index, engine_score, opponent_score, old_windows, new_windows, position);
}

void apply_new_stone(int x, int y, Position& position) {
  ensure_geometry();
  const int index = board_index(x, y);
  const CellValue* board = position.board;
  const CellValue stone_value = board[index];
  const bool threats = position.has_threat_lists;
  const int32_t* engine_scores = position.engine_candidates.scores;
  const int32_t* opponent_scores = position.opponent_candidates.scores;
  occupy_cell(x, y, position);
  for (int d = 0; d < 4; ++d) {
    const int step = LINE_STEP[d];
    const int back = min_int(4, line_back[index][d]);
    const int forward = min_int(4, line_forward[index][d]);
    const uint64_t* increments = window_increments[d >= 2];
    // The windows through the stone serve every cell of the line: prefix sums of their packed
    // increments after (with_stone) and before (without_stone) the stone, window w starting at
    // step w - back from the stone.
    uint64_t with_stone[6] = {0}, without_stone[6] = {0};
    const int windows = back + forward - 3;
    if (windows > 0) {
      const CellValue* cell = board + index - back * step;
      int sum = cell[0] + cell[step] + cell[2 * step] + cell[3 * step];
      for (int w = 0; w < windows; ++w) {
        sum += cell[(w + 4) * step];
        with_stone[w + 1] = with_stone[w] + increments[sum];
        without_stone[w + 1] = without_stone[w] + increments[sum - stone_value];
        sum -= cell[w * step];
      }
    }
    // Which cells of the line are empty, found without a branch per cell: all nine steps are
    // looked at, and those beyond the board look at the stone's own cell, which is not empty.
    unsigned empty = 0;
    for (int i = -4; i <= 4; ++i) {
      const bool inside = static_cast<unsigned>(i + back) <= static_cast<unsigned>(back + forward);
      const int offset = inside ? i * step : 0;
      empty |= static_cast<unsigned>(board[index + offset] == EMPTY_CELL) << (i + 4);
    }
    for (; empty != 0; empty &= empty - 1) {
      const int i = __builtin_ctz(empty) - 4;
      const int cell_index = index + i * step;
      const int32_t engine_score = engine_scores[cell_index];
      const int32_t opponent_score = opponent_scores[cell_index];
      if (engine_score > WIN_THRESHOLD || opponent_score > WIN_THRESHOLD) {
        // A winning score hides the sums it replaced: only the full rule is exact.
        score_cell(x + i * LINE_DX[d], y + i * LINE_DY[d], position);
      } else {
        // Windows through both the cell and the stone: starts from max(-back, i - 4) to
        // min(forward - 4, i, 0), shifted by back into window numbers.
        const int first = max_int(0, i - 4 + back);
        const int last = min_int(windows - 1, min_int(i, 0) + back);
        uint64_t after = 0, before = 0;
        if (first <= last) {
          after = with_stone[last + 1] - with_stone[first];
          before = without_stone[last + 1] - without_stone[first];
        }
        store_line_rescore(cell_index, engine_score, opponent_score, before, after, position);
      }
      if (threats) classify_threats(x + i * LINE_DX[d], y + i * LINE_DY[d], position);
    }
  }
  if (!is_freestyle(game_rule)) score_five_away(x, y, position);
  if (threats) classify_five_away(x, y, position);
}

void make_empty_position(Position& position, bool with_threat_lists) {
  clear_position(position, with_threat_lists);
  evaluate_all(position);
}

void place_stone(Position& position, int x, int y, CellValue side) {
  position.last_mover = side;
  position.board[board_index(x, y)] = side;
  ++position.stone_count;
  apply_stone(x, y, position);
}

void place_search_stone(Position& position, int x, int y, CellValue side) {
  position.last_mover = side;
  position.board[board_index(x, y)] = side;
  ++position.stone_count;
  apply_new_stone(x, y, position);
}

void remove_stone(Position& position, int x, int y) {
  position.board[board_index(x, y)] = EMPTY_CELL;
  --position.stone_count;
  apply_stone(x, y, position);
}

void block_cell(Position& position, int x, int y) {
  position.board[board_index(x, y)] = BLOCKED_CELL;
  ++position.stone_count;
  apply_stone(x, y, position);
}
