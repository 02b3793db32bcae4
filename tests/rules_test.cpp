// The rules: decoding INFO rule, fives under each rule and renju's forbidden points, checked
// against hand-made shapes and, on random positions, against the slow referee; the solver's own
// copy of them against the library.
#include "rules/rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "rules_referee.h"
#include "solver/solver.h"
#include "types.h"

namespace {

// The table pins how the bits combine. The lowest bit gives exact five, 4 gives renju and 8 gives
// caro, while 2 means renju only when it is alone in the low four bits: 2 and 18 decode to renju,
// but 3 is exact five only and 10 is caro only. Higher bits are ignored, so 16 and INT32_MIN are
// freestyle, and -1 and INT32_MAX turn on all three flags.
TEST(Rules, DecodesEveryRuleValue) {
  struct Case {
    int32_t value;
    bool exact_five, renju, caro;
  } cases[] = {
      {0, false, false, false},         {1, true, false, false},       {2, false, true, false},
      {3, true, false, false},          {4, false, true, false},       {5, true, true, false},
      {6, false, true, false},          {8, false, false, true},       {9, true, false, true},
      {10, false, false, true},         {12, false, true, true},       {16, false, false, false},
      {18, false, true, false},         {17, true, false, false},      {-1, true, true, true},
      {INT32_MIN, false, false, false}, {INT32_MAX, true, true, true},
  };
  for (const Case& c : cases) {
    const GameRule rule = decode_rule(c.value, ENGINE_STONE);
    EXPECT_EQ(rule.exact_five, c.exact_five) << c.value;
    EXPECT_EQ(rule.renju, c.renju) << c.value;
    EXPECT_EQ(rule.caro, c.caro) << c.value;
    EXPECT_EQ(rule.black, ENGINE_STONE);
    EXPECT_EQ(is_freestyle(rule), !c.exact_five && !c.renju && !c.caro) << c.value;
  }
  // Without a second argument black is the opponent's stone.
  EXPECT_EQ(decode_rule(4).black, OPPONENT_STONE);
}

// A shape: rows of a 15x15 board from its top-left corner ('X' black, 'O' white, '#' blocked,
// '*' the empty cell asked about), the rule, the side that would play '*', and the answers.
struct Shape {
  const char* name;
  // Rows may be short or few, and place_shape leaves the rest of the board empty. The first
  // character of a row lies on the board's edge, which the shapes about edges rely on.
  std::vector<std::string> rows;
  int32_t rule;
  char side;
  // The answer for `side` playing '*'.
  bool wins;
  // The answer for black playing '*', whatever `side` says, because the forbidden-point functions
  // take no side. In white's double three it is therefore false for a black stone put among the
  // white ones.
  bool forbidden;
};

// Built once, on the first call. OccupiedAndOutsideCellsAreNeverForbidden takes its shape by
// index, so new entries belong after the first three.
const std::vector<Shape>& shapes() {
  // Two cases worth tracing. In "..X.X*X.X.." the stone at column 5 gives X.XXX.X: filling column
  // 3 makes a five on 2 to 6, filling column 7 one on 4 to 8, and the two sets of four stones
  // differ, so one line holds a double four. In the overline case of the false double three, the
  // row can only become a straight four at column 5 of row 4, where black already has stones in
  // rows 1, 2, 3, 5 and 6 of that column. Playing there makes six, so that three does not count.
  static const std::vector<Shape> table = {
      {"overline, freestyle", {"..XXX*XX.."}, 0, 'X', true, false},
      {"overline, exact five", {"..XXX*XX.."}, 1, 'X', false, false},
      {"overline, renju black", {"..XXX*XX.."}, 4, 'X', false, true},
      {"overline, renju as rule 2", {"..XXX*XX.."}, 2, 'X', false, true},
      {"overline, caro", {"..XXX*XX.."}, 8, 'X', true, false},
      {"overline, caro with exact five", {"..XXX*XX.."}, 9, 'X', false, false},
      {"white overline, renju", {"..OOO*OO.."}, 4, 'O', true, false},
      {"white overline, renju with exact five", {"..OOO*OO.."}, 5, 'O', false, false},
      {"exact five beside a gap and a stone", {"..XXXX*.X.."}, 1, 'X', true, false},
      {"exact five beside a gap, renju", {"..XXXX*.X.."}, 4, 'X', true, false},
      {"five beats an overline on another line",
       {".....X", ".....X", ".....X", ".XXXX*.", ".....X", ".....X"},
       4,
       'X',
       true,
       false},
      {"five beats a double four",
       {"....O...O", "....X..X.", "....X.X..", "....XX...", "XXXX*....", "........."},
       4,
       'X',
       true,
       false},
      {"the same without the five: double four",
       {"....O...O", "....X..X.", "....X.X..", "....XX...", "....*....", "........."},
       4,
       'X',
       false,
       true},
      {"double four on one line, X.XXX.X", {"..X.X*X.X.."}, 4, 'X', false, true},
      {"double four on one line, XX.XX.XX", {"..XX.*X.XX.."}, 4, 'X', false, true},
      {"same-line double four is no matter in freestyle", {"..X.X*X.X.."}, 0, 'X', false, false},
      {"double four on two lines",
       {"....O", "....X", "....X", "....X", "OXXX*..", "......."},
       4,
       'X',
       false,
       true},
      {"four whose only five is an overline is no four",
       {"....O", "....X", "....X", "....X", "OXXX*.X.", "........"},
       4,
       'X',
       false,
       false},
      {"the same with its five open: double four",
       {"....O", "....X", "....X", "....X", "OXXX*...", "........"},
       4,
       'X',
       false,
       true},
      {"double three",
       {".........", ".........", ".........", "....X....", "...X*X...", "....X....", ".........",
        ".........", "........."},
       4,
       'X',
       false,
       true},
      {"double three is white's right",
       {".........", ".........", ".........", "....O....", "...O*O...", "....O....", ".........",
        ".........", "........."},
       4,
       'O',
       false,
       false},
      {"false double three: one three blocked",
       {".......", ".......", ".......", "...X...", "O.X*X.O", "...X...", ".......", "......."},
       4,
       'X',
       false,
       false},
      {"double three with one four point",
       {"........", "........", "........", "...X....", "O.X*X..O", "...X....", "........",
        "........", "........"},
       4,
       'X',
       false,
       true},
      {"false double three: the one four point is an overline",
       {"........", ".....X..", ".....X..", "...X.X..", "O.X*X..O", "...X.X..", ".....X..",
        "........", "........"},
       4,
       'X',
       false,
       false},
      {"four-three is legal",
       {".......", ".......", ".......", "....X..", "OXXX*..", "....X..", ".......", ".......",
        "......."},
       4,
       'X',
       false,
       false},
      {"caro: five blocked at both ends", {"..OXXXX*O.."}, 8, 'X', false, false},
      {"caro: the same in freestyle", {"..OXXXX*O.."}, 0, 'X', true, false},
      {"caro: overline blocked at both ends", {"..OXXX*XXO.."}, 8, 'X', false, false},
      {"caro: the edge does not block", {"XXXX*O.."}, 8, 'X', true, false},
      {"caro: a blocked cell does not block", {"#XXXX*O.."}, 8, 'X', true, false},
      {"caro: own stones do not block", {"OXXXX*O"}, 8, 'O', false, false},
      {"caro with renju: black's blocked five is no win", {"..OXXXX*O.."}, 12, 'X', false, false},
  };
  return table;
}

// The board of a shape seen through one of the eight symmetries of the square.
constexpr int SIDE = 15;
const Geometry SHAPE_BOARD = make_geometry(SIDE, SIDE);

// Draws the shape on `board`, which must hold MAX_CELLS values, and returns the index of the '*'
// cell, or -1 if the shape has none. The '*' cell itself is left empty, since the callers ask
// about a stone not yet played.
int place_shape(const Shape& shape, int symmetry, CellValue black, CellValue* board) {
  // Clears the whole array, as the callers reuse one board and the last shape's stones would
  // otherwise remain.
  std::fill(board, board + MAX_CELLS, EMPTY_CELL);
  const CellValue white = black == ENGINE_STONE ? OPPONENT_STONE : ENGINE_STONE;
  int cell = -1;
  for (int y = 0; y < static_cast<int>(shape.rows.size()); ++y) {
    for (int x = 0; x < static_cast<int>(shape.rows[y].size()); ++x) {
      // Bit 1 mirrors x, bit 2 mirrors y and bit 4 then swaps the axes, which gives all eight
      // symmetries. With symmetry 5 the point (2, 0) becomes (12, 0) and then (0, 12). The swap
      // stays on the board only because it is square.
      int tx = symmetry & 1 ? SIDE - 1 - x : x, ty = symmetry & 2 ? SIDE - 1 - y : y;
      if (symmetry & 4) std::swap(tx, ty);
      const char c = shape.rows[y][x];
      board[board_index(tx, ty)] = c == 'X'   ? black
                                   : c == 'O' ? white
                                   : c == '#' ? BLOCKED_CELL
                                              : EMPTY_CELL;
      if (c == '*') cell = board_index(tx, ty);
    }
  }
  return cell;
}

TEST(Rules, ShapesUnderEveryRuleInEveryOrientation) {
  CellValue board[MAX_CELLS];
  for (const Shape& shape : shapes()) {
    // Black may be either stone value, so each shape is tried with both; a routine that tied
    // black's rules to one value would fail here.
    for (CellValue black : {ENGINE_STONE, OPPONENT_STONE}) {
      const GameRule rule = decode_rule(shape.rule, black);
      // The literals are white's stone, the value that is not black's, so they must stay equal to
      // what place_shape puts down for 'O'.
      const CellValue side = shape.side == 'X' ? black : (black == ENGINE_STONE ? 10 : 1);
      for (int symmetry = 0; symmetry < 8; ++symmetry) {
        const int cell = place_shape(shape, symmetry, black, board);
        ASSERT_GE(cell, 0) << shape.name;
        SCOPED_TRACE(std::string(shape.name) + ", symmetry " + std::to_string(symmetry) +
                     ", black " + std::to_string(black));
        // The library and the referee are both held to the hand-written answer. This also checks
        // the referee itself, on which the random tests below depend.
        EXPECT_EQ(makes_win(board, SHAPE_BOARD, cell, side, rule), shape.wins);
        EXPECT_EQ(referee::wins_with(board, SHAPE_BOARD, cell, side, rule), shape.wins);
        EXPECT_EQ(is_forbidden(board, SHAPE_BOARD, cell, rule), shape.forbidden);
        EXPECT_EQ(referee::forbidden(board, SHAPE_BOARD, cell, rule), shape.forbidden);
      }
    }
  }
}

TEST(Rules, OccupiedAndOutsideCellsAreNeverForbidden) {
  CellValue board[MAX_CELLS];
  // The renju overline, "..XXX*XX..", with black as the opponent's stone to match the default of
  // decode_rule below.
  const Shape& overline = shapes()[2];
  const int cell = place_shape(overline, 0, OPPONENT_STONE, board);
  const GameRule rule = decode_rule(4);
  // Shows that the point is forbidden while empty, so the false after the next line can only come
  // from the stone put there.
  ASSERT_TRUE(is_forbidden(board, SHAPE_BOARD, cell, rule));
  board[cell] = ENGINE_STONE;
  EXPECT_FALSE(is_forbidden(board, SHAPE_BOARD, cell, rule));
  // -1 and MAX_CELLS fall outside the array. The other two are valid indices into it, but lie one
  // column or one row beyond the 15x15 board, so a check of the array's range alone would miss
  // them.
  for (int outside : {-1, MAX_CELLS, board_index(15, 3), board_index(3, 15)}) {
    EXPECT_FALSE(is_forbidden(board, SHAPE_BOARD, outside, rule)) << outside;
  }
}

// Every empty cell of random renju positions with shapes planted around a few cells: the fast
// routine answers as the referee does, and the sample holds every kind of answer, including
// double-three shapes that the recursion clears.
TEST(Rules, ForbiddenPointsAgreeWithTheRefereeOnRandomPositions) {
  // 200 positions from seed 16. The comparison swaps black's stone value from one position to the
  // next and adds caro to renju on every third one.
  const referee::Agreement agreement = referee::compare_with_referee(is_forbidden, 200, 16);
  EXPECT_EQ(agreement.disagreements, 0) << agreement.first_disagreement;
  // Agreement proves little if a kind of answer never came up, so each one must occur at least
  // once. Changing the seed, the count or random_position can make these fail with the rules
  // intact.
  EXPECT_GT(agreement.reasons[referee::OVERLINE], 0);
  EXPECT_GT(agreement.reasons[referee::DOUBLE_FOUR], 0);
  EXPECT_GT(agreement.reasons[referee::DOUBLE_THREE], 0);
  EXPECT_GT(agreement.reasons[referee::WINS], 0);
  EXPECT_GT(agreement.saved_by_recursion, 0);
  std::printf(
      "forbidden-point sample: legal %d, wins %d, overline %d, double four %d, "
      "double three %d, cleared by recursion %d\n",
      agreement.reasons[referee::LEGAL], agreement.reasons[referee::WINS],
      agreement.reasons[referee::OVERLINE], agreement.reasons[referee::DOUBLE_FOUR],
      agreement.reasons[referee::DOUBLE_THREE], agreement.saved_by_recursion);
}

// Every empty cell of `positions` random positions (black alternating between the two stone
// values) under each rule value; stops at the first fatal failure.
template <typename Visit>
void for_each_empty_cell(uint32_t seed, int positions, std::initializer_list<int32_t> rule_values,
                         Visit visit) {
  std::mt19937 random(seed);
  for (int n = 0; n < positions; ++n) {
    const CellValue black = n % 2 ? ENGINE_STONE : OPPONENT_STONE;
    // Drawn once per position, outside the loop over rules, so every rule value is tried on the
    // same boards and adding a value does not change the positions.
    const referee::RandomPosition p = referee::random_position(random, black);
    for (int32_t value : rule_values) {
      for (int x = 0; x < p.width; ++x) {
        for (int y = 0; y < p.height; ++y) {
          if (p.board[board_index(x, y)] != EMPTY_CELL) continue;
          SCOPED_TRACE("position " + std::to_string(n) + " rule " + std::to_string(value) +
                       " cell " + std::to_string(x) + "," + std::to_string(y));
          visit(p, decode_rule(value, black), x, y);
          // An ASSERT inside `visit` returns only from the lambda, so the loops have to look for
          // the failure themselves. Without this, one fault would be reported again for cell after
          // cell.
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(Rules, WinsAgreeWithTheRefereeOnRandomPositions) {
  int wins = 0, refused = 0;
  for_each_empty_cell(
      7, 200, {0, 1, 4, 5, 8, 9, 12},
      [&](const referee::RandomPosition& p, const GameRule& rule, int x, int y) {
        // The same black with no restrictions, to tell a five that the rule refuses from a cell
        // that makes no five at all.
        const GameRule freestyle = decode_rule(0, rule.black);
        const int cell = board_index(x, y);
        for (CellValue side : {ENGINE_STONE, OPPONENT_STONE}) {
          const bool expected = referee::wins_with(p.board, p.geometry(), cell, side, rule);
          ASSERT_EQ(makes_win(p.board, p.geometry(), cell, side, rule), expected);
          wins += expected;
          // Counts cells that win in freestyle but not under this rule. Filling the gap in XXX.XX
          // under rule 1 makes six, so `expected` is false, the freestyle answer is true and the
          // count goes up by one.
          refused += !expected && makes_win(p.board, p.geometry(), cell, side, freestyle);
        }
      });
  EXPECT_GT(wins, 0);
  EXPECT_GT(refused, 0);  // fives that some rule refuses were in the sample
}

// The threat solver keeps a fast copy of the rules on its own board: on every empty cell of
// random positions it answers as the library does, under every rule and for either black.
TEST(Rules, SolverCopyAgreesWithTheLibrary) {
  int wins = 0, forbidden = 0;
  for_each_empty_cell(
      11, 60, {0, 1, 4, 8, 9, 12},
      [&](const referee::RandomPosition& p, const GameRule& rule, int x, int y) {
        const int cell = board_index(x, y);
        // Wins are compared for both colours, but the forbidden check below runs once per cell, as
        // it concerns black alone.
        for (CellValue side : {ENGINE_STONE, OPPONENT_STONE}) {
          const bool expected = makes_win(p.board, p.geometry(), cell, side, rule);
          ASSERT_EQ(solver_makes_five(p.board, p.width, p.height, x, y, side, rule), expected);
          wins += expected;
        }
        // Asked under the rules without renju too, so the solver's copy must also agree where no
        // point is forbidden.
        const bool expected = is_forbidden(p.board, p.geometry(), cell, rule);
        ASSERT_EQ(solver_forbidden_for_black(p.board, p.width, p.height, x, y, rule), expected);
        forbidden += expected;
      });
  // Both totals must be above zero, or the two copies might have agreed only on cells where
  // nothing happens.
  EXPECT_GT(wins, 0);
  EXPECT_GT(forbidden, 0);
}

}  // namespace
