#include "eval/apply.h"

#include <cstring>

#include "eval/candidates.h"
#include "eval/score.h"
#include "eval/tables.h"
#include "eval/threats.h"
#include "net/net.h"
#include "position/position.h"
#include "position/threat_view.h"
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
  for (int x = 0; x < list.geometry.width; ++x) {
    for (int y = 0; y < list.geometry.height; ++y) {
      int32_t score = list.scores[board_index(x, y)];
      if (score >= NOT_CANDIDATE_LIMIT) sum += static_cast<uint32_t>(score);
    }
  }
  return sum;
}

void occupy_cell(int x, int y, Position& position, bool threats) {
  const MoveCode cell = make_move_code(x, y);
  set_cell_score_at(position.engine_candidates, board_index(x, y), OCCUPIED_SCORE);
  set_cell_score_at(position.opponent_candidates, board_index(x, y), OCCUPIED_SCORE);
  if (threats) {
    set_cell_class(position.engine_threats, cell, THREAT_NONE);
    set_cell_class(position.opponent_threats, cell, THREAT_NONE);
  }
}

// Every empty cell within reach of (x, y) on its four lines scored in full, as after any change
// of the cell: a stone that leaves, a blocked cell.
void rescore_around(int x, int y, Position& position, bool threats) {
  const int index = board_index(x, y);
  if (position.board[index] != EMPTY_CELL) occupy_cell(x, y, position, threats);
  const LineExtents& extents = line_extents(position.geometry, x, y);
  for (int d = 0; d < 4; ++d) {
    const int back = min_int(4, extents.back[d]);
    const int forward = min_int(4, extents.forward[d]);
    for (int i = -back; i <= forward; ++i) {
      const int cx = x + i * LINE_DX[d], cy = y + i * LINE_DY[d];
      if (position.board[board_index(cx, cy)] != EMPTY_CELL) continue;
      score_cell(cx, cy, position);
      if (threats) classify_threats(cx, cy, position);
    }
  }
}

// The same after a stone arrives on an empty cell, by increments: each line's windows through
// the stone are summed once, and every empty cell of the line takes the difference that the
// windows through both it and the stone make.
void rescore_after_stone(int x, int y, Position& position, bool threats) {
  const int index = board_index(x, y);
  const CellValue* board = position.board;
  const CellValue stone_value = board[index];
  const int32_t* engine_scores = position.engine_candidates.scores;
  const int32_t* opponent_scores = position.opponent_candidates.scores;
  const LineExtents& extents = line_extents(position.geometry, x, y);
  occupy_cell(x, y, position, threats);
  for (int d = 0; d < 4; ++d) {
    const int step = LINE_STEP[d];
    const int back = min_int(4, extents.back[d]);
    const int forward = min_int(4, extents.forward[d]);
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
}

}  // namespace

void score_five_away(int x, int y, Position& position) {
  const Geometry geometry = position.geometry;
  const CellValue* board = position.board;
  const int index = board_index(x, y);
  const LineExtents& extents = line_extents(geometry, x, y);
  for (int d = 0; d < 4; ++d) {
    for (int sign = -1; sign <= 1; sign += 2) {
      // Within the extents (capped at 5) every step is on the board.
      const int reach = sign < 0 ? extents.back[d] : extents.forward[d];
      const int step = sign * LINE_STEP[d];
      if (reach < 5) continue;  // no room for four stones and a cell beyond them
      const CellValue side = board[index + step];
      if (side != ENGINE_STONE && side != OPPONENT_STONE) continue;
      int k = 2;
      while (k <= reach && board[index + k * step] == side) ++k;
      if (k < 5) continue;
      const int dx = sign * LINE_DX[d], dy = sign * LINE_DY[d];
      // A run of five or more goes on past the extents' cap: follow it to its end.
      while (k > reach && on_board(geometry, x + k * dx, y + k * dy) &&
             board[board_index(x + k * dx, y + k * dy)] == side) {
        ++k;
      }
      const int cx = x + k * dx, cy = y + k * dy;
      if (on_board(geometry, cx, cy) && board[board_index(cx, cy)] == EMPTY_CELL) {
        score_cell(cx, cy, position);
      }
    }
  }
}

void classify_five_away(int x, int y, Position& position) {
  static constexpr int OFFSETS[8][2] = {{-5, 0},  {0, -5}, {5, 0},  {0, 5},
                                        {-5, -5}, {-5, 5}, {5, -5}, {5, 5}};
  for (const auto& offset : OFFSETS) {
    const int cx = x + offset[0], cy = y + offset[1];
    if (on_board(position.geometry, cx, cy)) classify_threats(cx, cy, position);
  }
}

void evaluate_all(Position& position) {
  const Geometry geometry = position.geometry;
  for (int x = 0; x < geometry.width; ++x)
    for (int y = 0; y < geometry.height; ++y) score_cell(x, y, position);
  if (position.has_threat_lists) {
    for (int x = 0; x < geometry.width; ++x)
      for (int y = 0; y < geometry.height; ++y) classify_threats(x, y, position);
  }
  position.engine_candidates.signature =
      static_cast<int32_t>(wrapped_signature(position.engine_candidates));
  position.opponent_candidates.signature =
      static_cast<int32_t>(wrapped_signature(position.opponent_candidates));
}

void make_empty_position(Position& position, Geometry geometry, const GameRule& rule,
                         bool with_threat_lists) {
  clear_position(position, geometry, rule, with_threat_lists);
  evaluate_all(position);
}

void change_cell(Position& position, int x, int y, CellValue value, Update update,
                 NetState* network, ThreatView* threats) {
  // Step 1. The board, its count and the side that moved last.
  const int index = board_index(x, y);
  const CellValue before = position.board[index];
  const bool stone = value == ENGINE_STONE || value == OPPONENT_STONE;
  position.board[index] = value;
  if (before != EMPTY_CELL) position.hash ^= position_cell_key(index, before);
  if (value != EMPTY_CELL) position.hash ^= position_cell_key(index, value);
  position.stone_count =
      static_cast<int16_t>(position.stone_count + (value != EMPTY_CELL) - (before != EMPTY_CELL));
  if (stone) position.last_mover = value;

  // Step 2. A network state that follows the position: a stone changes the patterns within its
  // reach, a blocked cell (a wall) is read afresh.
  if (network != nullptr) {
    if (stone) {
      net_place(*network, position.board, x, y, value);
    } else if (before == ENGINE_STONE || before == OPPONENT_STONE) {
      net_remove(*network, position.board, x, y, before);
    } else {
      net_refresh(*network, position.board, position.geometry.width, position.geometry.height);
    }
  }
  // A threat view reads only the board.
  if (threats != nullptr) threat_view_change(*threats, position.board, index);
  if (update == Update::BOARD) return;
  if (update == Update::CANDIDATES) position.has_threat_lists = false;
  const bool with_lists = position.has_threat_lists;

  // Step 3. Scores and classes of the cells within reach: by increments for a new stone, in
  // full for every other change.
  if (stone && before == EMPTY_CELL) {
    rescore_after_stone(x, y, position, with_lists);
  } else {
    rescore_around(x, y, position, with_lists);
  }
  if (!is_freestyle(position.rule)) score_five_away(x, y, position);
  if (with_lists) classify_five_away(x, y, position);

  // Step 4. Keys for the copies below.
  if (update == Update::ALL) {
    refresh_keys(position.engine_candidates);
    refresh_keys(position.opponent_candidates);
  }
}

void change_rule(Position& position, const GameRule& rule) {
  // The stones go on again one by one: the candidate lists learn their cells only from changes.
  CellValue board[MAX_CELLS];
  std::memcpy(board, position.board, sizeof board);
  const CellValue last_mover = position.last_mover;
  make_empty_position(position, position.geometry, rule, position.has_threat_lists);
  for (int x = 0; x < position.geometry.width; ++x) {
    for (int y = 0; y < position.geometry.height; ++y) {
      const CellValue value = board[board_index(x, y)];
      if (value != EMPTY_CELL) change_cell(position, x, y, value);
    }
  }
  position.last_mover = last_mover;
}
