// Positions for evaluation tests, no graph involved.
#pragma once

#include "eval/apply.h"
#include "eval/candidates.h"
#include "eval/score.h"
#include "eval/threats.h"
#include "position/position.h"
#include "types.h"

// Sets the game size and returns an empty, unevaluated position with fresh lists.
inline Position new_test_position(int width, int height, bool with_threat_lists = true) {
  board_width = width;
  board_height = height;
  install_window_weights();
  Position position;
  clear_position(position, with_threat_lists);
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
  if (value == EMPTY_CELL) {
    remove_stone(position, x, y);
  } else if (value == BLOCKED_CELL) {
    block_cell(position, x, y);
  } else {
    place_stone(position, x, y, value);
  }
}
