#include <gtest/gtest.h>

#include <vector>

#include "eval/check.h"
#include "eval_fixture.h"

namespace {

struct Stone {
  int x, y;
  CellValue value;
};

// Expected classes at cells of row 9; -1 leaves a side unchecked.
struct ClassAt {
  int x;
  int engine, opponent;
};

struct ThreatCase {
  const char* name;
  std::vector<Stone> stones;
  std::vector<ClassAt> expected;
};

TEST(ThreatClasses, Examples) {
  const CellValue E = ENGINE_STONE, O = OPPONENT_STONE, B = BLOCKED_CELL;
  const ThreatCase cases[] = {
      {"engine two",
       {{8, 9, E}, {9, 9, E}},
       {{5, 0, 0}, {6, 5, 0}, {7, 5, 0}, {10, 5, 0}, {11, 5, 0}, {12, 0, 0}, {8, 0, 0}}},
      {"open opponent three",
       {{8, 9, O}, {9, 9, O}, {10, 9, O}},
       {{5, 0, 0}, {6, 6, 9}, {7, 8, 9}, {11, 8, 9}, {12, 6, 9}, {13, 0, 0}}},
      {"open opponent three with a blocked cell breaking the run",
       {{8, 9, O}, {9, 9, O}, {10, 9, O}, {12, 9, B}},
       {{6, 6, 9}, {7, 6, 9}, {11, 6, 9}, {12, 0, 0}}},
      {"broken opponent three",
       {{8, 9, O}, {9, 9, O}, {11, 9, O}},
       {{6, -1, 5}, {7, 6, 9}, {10, 6, 9}, {12, 6, 9}}},
      {"engine four",
       {{5, 9, E}, {6, 9, E}, {7, 9, E}, {8, 9, E}},
       {{4, 12, 10}, {9, 12, 10}, {3, 9, -1}, {10, 9, -1}}},
      {"opponent three against the edge",
       {{0, 9, O}, {1, 9, O}, {2, 9, O}},
       {{3, 0, 9}, {4, 0, 9}, {5, 0, 0}}},
  };
  for (const ThreatCase& c : cases) {
    SCOPED_TRACE(c.name);
    Position p = empty_test_position(20, 20);
    for (const Stone& s : c.stones) put_cell(p, s.x, s.y, s.value);
    for (const ClassAt& at : c.expected) {
      SCOPED_TRACE(at.x);
      const int index = board_index(at.x, 9);
      if (at.engine >= 0) {
        EXPECT_EQ(p.engine_threats.classes[index], at.engine);
      }
      if (at.opponent >= 0) {
        EXPECT_EQ(p.opponent_threats.classes[index], at.opponent);
      }
    }
    EXPECT_EQ(check_evaluation(p), "");
  }
}

TEST(ThreatClasses, EngineTwoLeavesOpponentClassesEmpty) {
  Position p = empty_test_position(20, 20);
  put_cell(p, 8, 9, ENGINE_STONE);
  put_cell(p, 9, 9, ENGINE_STONE);
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y) EXPECT_EQ(p.opponent_threats.classes[board_index(x, y)], 0);
}

// A ThreatList of a 5x5 board filled with class 0 and then given the classes in `classes`
// (by cell number, in that order).
std::vector<int> order_after(const std::vector<std::pair<int, int8_t>>& classes) {
  test_geometry = make_geometry(5, 5);
  auto list = std::make_unique<ThreatList>();
  init_threat_list(*list, test_geometry);
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 5; ++y) set_cell_class(*list, make_move_code(x, y), 0);
  for (auto [k, value] : classes)
    set_cell_class(*list, make_move_code(cell_x(k), cell_y(k)), value);
  EXPECT_EQ(check_threat_list(*list), "");
  return std::vector<int>(list->threat_order, list->threat_order + 25);
}

TEST(ThreatList, FillOrderAndMoves) {
  // After the fill on an empty 5x5 board: by x, then y, as cell numbers y * 5 + x.
  std::vector<int> filled = order_after({});
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 5; ++y) EXPECT_EQ(filled[x * 5 + y], y * 5 + x);

  // A rising cell ends behind the cells of its new class.
  std::vector<int> risen = order_after({{7, 5}, {3, 9}, {12, 5}});
  EXPECT_EQ(std::vector<int>(risen.begin(), risen.begin() + 3), (std::vector<int>{3, 7, 12}));

  // A falling cell ends in front of the cells that already have its new class...
  std::vector<int> fallen = order_after({{7, 5}, {3, 9}, {12, 5}, {3, 5}});
  EXPECT_EQ(std::vector<int>(fallen.begin(), fallen.begin() + 3), (std::vector<int>{3, 7, 12}));
  std::vector<int> dropped = order_after({{7, 5}, {3, 9}, {12, 5}, {3, 0}});
  EXPECT_EQ(std::vector<int>(dropped.begin(), dropped.begin() + 3), (std::vector<int>{7, 12, 3}));
  EXPECT_NE(dropped.back(), 3);

  // ...so it reaches the last index only when no other cell has that class.
  std::vector<std::pair<int, int8_t>> all_five;
  for (int k = 0; k < 25; ++k) all_five.push_back({k, 5});
  all_five.push_back({0, 0});
  EXPECT_EQ(order_after(all_five).back(), 0);
  all_five.back() = {24, 0};
  EXPECT_EQ(order_after(all_five).back(), 24);
}

TEST(ThreatList, FillKeepsClassificationOrderWithinAClass) {
  test_geometry = make_geometry(5, 5);
  auto list = std::make_unique<ThreatList>();
  init_threat_list(*list, test_geometry);
  // Cells filled in x-major order with classes cycling 0, 5, 9: ties keep fill order.
  int8_t cycle[3] = {0, 5, 9};
  std::vector<int> nines, fives, zeros;
  int n = 0;
  for (int x = 0; x < 5; ++x) {
    for (int y = 0; y < 5; ++y, ++n) {
      int8_t value = cycle[n % 3];
      set_cell_class(*list, make_move_code(x, y), value);
      (value == 9 ? nines : value == 5 ? fives : zeros).push_back(cell_number(x, y));
    }
  }
  std::vector<int> expected = nines;
  expected.insert(expected.end(), fives.begin(), fives.end());
  expected.insert(expected.end(), zeros.begin(), zeros.end());
  EXPECT_EQ(std::vector<int>(list->threat_order, list->threat_order + 25), expected);
  EXPECT_EQ(check_threat_list(*list), "");
}

}  // namespace
