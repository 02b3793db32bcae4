// The board that the hand-made positions of a test are on. The engine has no such value (each
// Position carries its own geometry); a test sets this before it builds positions with the
// fixtures, which take it, and the cell-number helpers below read it.
#pragma once

#include "rules/geometry.h"
#include "rules/rules.h"

inline Geometry test_geometry{20, 20};
// The rule the fixtures evaluate their positions under.
inline GameRule test_rule{};

inline int cell_number(int x, int y) {
  return cell_number(test_geometry, x, y);
}
inline int cell_x(int k) {
  return cell_x(test_geometry, k);
}
inline int cell_y(int k) {
  return cell_y(test_geometry, k);
}
inline bool on_test_board(int x, int y) {
  return on_board(test_geometry, x, y);
}
