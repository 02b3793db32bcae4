// Positions for evaluation tests, no graph involved.
#pragma once

#include "eval/apply.h"
#include "eval/candidates.h"
#include "eval/score.h"
#include "eval/threats.h"
#include "position/position.h"
#include "test_geometry.h"
#include "types.h"

// Makes the size the test's board and returns an empty, unevaluated position of it (under the
// test's rule) with fresh lists.
inline Position new_test_position(int width, int height, bool with_threat_lists = true) {
  test_geometry = make_geometry(width, height);
  install_window_weights();
  Position position;
  clear_position(position, test_geometry, test_rule, with_threat_lists);
  return position;
}

// An evaluated empty board of the given size.
inline Position empty_test_position(int width, int height, bool with_threat_lists = true) {
  Position position = new_test_position(width, height, with_threat_lists);
  evaluate_all(position);
  return position;
}

// Puts a stone or a blocked cell on an empty cell, or with EMPTY_CELL empties an occupied one.
inline void put_cell(Position& position, int x, int y, CellValue value) {
  change_cell(position, x, y, value);
}
