/*
 * Gives each cell a threat class per side and keeps every list's cells sorted by class, highest
 * first. classify_threats has walk_line slide a five-cell window along each of four lines, merges
 * the four results, chooses the classes by a fixed precedence and passes them to set_cell_class.
 * That function appends cells until the list has been filled once and afterwards moves the changed
 * cell within the order. Scores play no part here, but the window flags come from the table built
 * with the weights.
 */
#include "eval/threats.h"

#include "eval/tables.h"
#include "position/position.h"
#include "rules/rules.h"

namespace {

// threat_order holds cell numbers while classes are indexed by board index, so each lookup
// converts.
inline int8_t order_class(const ThreatList& list, Geometry geometry, int i) {
  return list.classes[cell_board_index(geometry, list.threat_order[i])];
}

// Writes both arrays at once, which keeps threat_pos the inverse of threat_order.
inline void put_at(ThreatList& list, int i, int cell) {
  list.threat_order[i] = static_cast<int16_t>(cell);
  list.threat_pos[cell] = static_cast<int16_t>(i);
}

// One line's share of a cell's classes.
struct LineThreats {
  int engine_twos = 0, opponent_twos = 0;  // windows through the cell with two stones, no other
  // Longest run of windows holding the same three stones of a side; these windows need not contain
  // the cell.
  int engine_three_run = 0, opponent_three_run = 0;
  uint8_t through_flags = 0;  // threat flags of the windows that contain the cell
};

// Walks the cells of one line within five steps of the cell, keeping the running window sum
// and the run count of windows with unchanged stones.
inline LineThreats walk_line(const CellValue* board, int index, int step, int back, int forward) {
  LineThreats line;
  const CellValue* cell = board + index - back * step;
  const int length = back + forward + 1;
  int sum = 0, run = 0;
  for (int n = 0; n < length; ++n) {
    const CellValue entering = cell[n * step];
    sum += entering;
    if (n >= 5) {
      const CellValue leaving = cell[(n - 5) * step];
      sum -= leaving;
      // If the entering and leaving cells are both empty, the window kept its stones and the run
      // goes on; a stone at either end starts a new run.
      run = (entering != EMPTY_CELL || leaving != EMPTY_CELL) ? 1 : run + 1;
    } else {
      run = 1;
    }
    // The first window is complete at n = 4. A line of fewer than five cells never gets past this
    // and returns zeros.
    if (n < 4) continue;
    const uint8_t flags = window_threat_flags[sum];
    if ((flags & ENGINE_THREE) && run > line.engine_three_run) line.engine_three_run = run;
    if ((flags & OPPONENT_THREE) && run > line.opponent_three_run) line.opponent_three_run = run;
    const int offset = n - back;  // the entering cell's step from the classified cell
    // The window spans n - 4 to n and the cell sits at back, so it is inside exactly when the
    // offset is 0 to 4.
    if (offset >= 0 && offset <= 4) {
      line.through_flags |= flags;
      line.engine_twos += (flags & ENGINE_TWO) != 0;
      line.opponent_twos += (flags & OPPONENT_TWO) != 0;
    }
  }
  return line;
}

}  // namespace

void classify_threats(int x, int y, Position& position) {
  const int index = board_index(x, y);
  const CellValue* board = position.board;
  int8_t engine_class = THREAT_NONE, opponent_class = THREAT_NONE;
  if (board[index] == EMPTY_CELL) {
    bool engine_two = false, opponent_two = false;
    int engine_three_run = 0, opponent_three_run = 0;
    uint8_t flags = 0;
    const LineExtents& extents = line_extents(position.geometry, x, y);
    // Twos are judged line by line, runs keep the longest of the four lines, and flags collect
    // over all of them.
    for (int d = 0; d < 4; ++d) {
      LineThreats line = walk_line(board, index, LINE_STEP[d], extents.back[d], extents.forward[d]);
      engine_two |= line.engine_twos >= 2;
      opponent_two |= line.opponent_twos >= 2;
      if (line.engine_three_run > engine_three_run) engine_three_run = line.engine_three_run;
      if (line.opponent_three_run > opponent_three_run)
        opponent_three_run = line.opponent_three_run;
      flags |= line.through_flags;
    }
    // A four-window whose five the rule refuses is no five (nor a four to block).
    if ((flags & ENGINE_FOUR) && !five_window_wins(position, index, ENGINE_STONE))
      flags &= ~ENGINE_FOUR;
    if ((flags & OPPONENT_FOUR) && !five_window_wins(position, index, OPPONENT_STONE))
      flags &= ~OPPONENT_FOUR;
    // The first match wins, so the order is the precedence. If both sides have a four here, both
    // get THREAT_WIN, since a side's own five is tested before the block. The answer classes look
    // at the other side's runs.
    if (flags & ENGINE_FOUR) {
      engine_class = THREAT_WIN;
    } else if (flags & OPPONENT_FOUR) {
      engine_class = THREAT_BLOCK;
    } else if (flags & ENGINE_THREE) {
      engine_class = THREAT_FOUR;
    } else if (opponent_three_run >= 3) {
      engine_class = THREAT_ANSWER_THREE;
    } else if (opponent_three_run >= 2) {
      engine_class = THREAT_ANSWER_TWO;
    } else if (engine_two) {
      engine_class = THREAT_THREE;
    }
    if (flags & OPPONENT_FOUR) {
      opponent_class = THREAT_WIN;
    } else if (flags & ENGINE_FOUR) {
      opponent_class = THREAT_BLOCK;
    } else if (flags & OPPONENT_THREE) {
      opponent_class = THREAT_FOUR;
    } else if (engine_three_run >= 3) {
      opponent_class = THREAT_ANSWER_THREE;
    } else if (engine_three_run >= 2) {
      opponent_class = THREAT_ANSWER_TWO;
    } else if (opponent_two) {
      opponent_class = THREAT_THREE;
    }
  }
  const MoveCode cell = make_move_code(x, y);
  set_cell_class(position.engine_threats, cell, engine_class);
  set_cell_class(position.opponent_threats, cell, opponent_class);
}

// While the list fills, call it exactly once per cell: each call then appends an entry, and a
// repeated cell would take two places.
void set_cell_class(ThreatList& list, MoveCode cell, int8_t value) {
  const Geometry geometry = list.geometry;
  const int x = move_x(cell), y = move_y(cell);
  const int index = board_index(x, y);
  const int k = cell_number(geometry, x, y);
  const int count = cell_count(geometry);
  int i;
  if (list.fill_count < count) {
    // Initial fill: entries from fill_count on are not live yet, so only move towards the front.
    list.classes[index] = value;
    i = list.fill_count++;
    // The strict comparison stops behind cells of equal class, so these keep the order in which
    // they were added.
    while (i > 0 && order_class(list, geometry, i - 1) < value) {
      put_at(list, i, list.threat_order[i - 1]);
      --i;
    }
    put_at(list, i, k);
    return;
  }
  if (list.classes[index] == value) return;
  list.classes[index] = value;
  i = list.threat_pos[k];
  // Neighbours shift by one and the cell is written back only at the end. A rise stops behind its
  // new equals and a fall in front of them: with classes 5, 3, 3, 1, raising the last to 4 puts it
  // second, while lowering the first to 3 leaves it in place. At most one of the two loops moves
  // anything.
  while (i > 0 && order_class(list, geometry, i - 1) < value) {
    put_at(list, i, list.threat_order[i - 1]);
    --i;
  }
  while (i < count - 1 && order_class(list, geometry, i + 1) > value) {
    put_at(list, i, list.threat_order[i + 1]);
    ++i;
  }
  put_at(list, i, k);
}
