// Threat solver: hand-made cases per rule, renju shapes, and a slow referee that must agree with
// every VCF answer on random positions.
#include "solver/solver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "solver_referee.h"
#include "types.h"

namespace {

using namespace solver_referee;

constexpr GameRule FREESTYLE{.black = X};
constexpr GameRule EXACT{.exact_five = true, .black = X};
constexpr GameRule CARO{.caro = true, .black = X};
constexpr GameRule RENJU_X_BLACK{.renju = true, .black = X};
constexpr GameRule RENJU_O_BLACK{.renju = true, .black = O};
constexpr GameRule RENJU_CARO_O_BLACK{.renju = true, .caro = true, .black = O};

SolverResult solve(const Diagram& d, CellValue attacker, const GameRule& rule, ProofKind kind,
                   int depth) {
  return solve_threats(d.cells, d.width, d.height, attacker, rule, kind,
                       solver_limits(depth, 2000000));
}

struct SolverCase {
  const char* name;
  GameRule rule;
  ProofKind kind;
  int depth;
  bool proven;
  int x, y;  // the expected first move when proven, or -1 for any
  std::vector<std::string> rows;
};

// Positions around one idea each; X (the engine) attacks and is to move.
const std::vector<SolverCase>& solver_cases() {
  // Two fours: the vertical four forces the block at (5,6); then (8,5) makes two fours.
  const std::vector<std::string> two_fours = {
      ".............", ".....O.......", ".....X.......", ".....X.......", ".....X.O.....",
      "....O.XX.....", ".........X...", "..........X..", "...........X.", ".............",
      ".............", ".............", "............."};
  // Five fours in a row before the five, no fewer.
  const std::vector<std::string> five_fours = {"............", "............", "..O.O.O.....",
                                               "...OO..X....", "......O.X...", "....XX..O...",
                                               "...O........", "....X...O...", "..X.X...X...",
                                               "....O.X..X..", "............", "............"};
  // The same, but each forced block makes a four for O: X must answer and has no four left.
  const std::vector<std::string> blocks_make_fours = {
      ".............", ".....O.......", ".....X.......", ".....X.......", ".....X.O.....",
      "....O.XX.....", "......OOOX...", "..........X..", "...........X.", ".............",
      "............O", "............O", "............O"};
  // Two open twos crossing at (5,5): the double three wins, fours alone do not.
  const std::vector<std::string> double_three = {
      "...........", "...........", "...........", ".....X.....", ".....X.....", "...XX......",
      "...........", "...........", "...........", "...........", "..........."};
  // The same against a far open three of O: O answers any three with an open four.
  const std::vector<std::string> counter_four = {
      "...............", "...............", "...............", ".....X.........",
      ".....X.........", "...XX..........", "...............", "...............",
      "...............", "...............", "...............", "...............",
      "..........OOO..", "...............", "..............."};
  // (6,5) completes six in a row.
  const std::vector<std::string> overline = {
      "...........", "...........", "...........", "...........", "...........", ".OXXXX.X...",
      "...........", "...........", "...........", "...........", "..........."};
  // (7,5) completes a five closed by O at both ends; (4,8) one closed by O and the edge.
  const std::vector<std::string> closed_five = {
      "...........", "...........", "...........", "...........", "...........", "..OXXXX.O..",
      "...........", "...........", "...........", "...........", "..........."};
  const std::vector<std::string> edge_five = {
      "...........", "...........", "...........", "...........", "...........", "...........",
      "...........", "...........", "XXXX.O.....", "...........", "..........."};
  // (5,5) makes two fours, a forbidden point for black.
  const std::vector<std::string> double_four = {
      "...........", ".....O.....", ".....X.....", ".....X.....", ".....X.....", ".OXXX......",
      "...........", "...........", "...........", "...........", "..........."};
  // X plays (8,5): O's only block (7,5) would give O two fours.
  const std::vector<std::string> block_forbidden = {
      "...........", "...X...X...", "....O..O...", ".....O.O...", "......OO...", "...OXXX....",
      "...........", "...........", "...........", "...........", "..........."};
  // (5,7) makes a four whose five cell (3,7) O can block, or spoil by closing the five's far end
  // at (7,7) under caro; after that block X has no win by two more fours.
  const std::vector<std::string> far_end = {".........", ".........", "...O.....",
                                            "....X.X..", ".....XXO.", ".........",
                                            ".........", ".OX.X.X..", "........."};
  // (3,3) makes a four whose five cell is (2,3); under caro O spoils it at (6,3) instead, where
  // the threes that follow the block at (2,3) need the cell empty.
  const std::vector<std::string> far_end_threes = {"......O..", ".........", "...X.....",
                                                   "OX..XX...", "......O..", ".........",
                                                   "..X......", ".........", "........."};
  // (4,5) makes a three whose gap (5,4) black O may not fill. O answers at (8,1); then X's four
  // at (3,6) has the five cell (5,4) alone, which stops it under renju, but under caro O closes
  // the five's far end at (2,7).
  const std::vector<std::string> forbidden_gap = {".........", "..O......", "...O...X.",
                                                  "......X..", "....O..O.", ".........",
                                                  ".........", ".........", "........."};
  static const std::vector<SolverCase> cases = {
      {"two fours", FREESTYLE, ProofKind::FOURS, 2, true, -1, -1, two_fours},
      {"two fours, one too few", FREESTYLE, ProofKind::FOURS, 1, false, -1, -1, two_fours},
      {"five fours", FREESTYLE, ProofKind::FOURS, 5, true, -1, -1, five_fours},
      {"five fours, one too few", FREESTYLE, ProofKind::FOURS, 4, false, -1, -1, five_fours},
      {"blocks make fours", FREESTYLE, ProofKind::FOURS, 8, false, -1, -1, blocks_make_fours},
      {"double three, fours only", FREESTYLE, ProofKind::FOURS, 8, false, -1, -1, double_three},
      {"double three", FREESTYLE, ProofKind::THREATS, 2, true, 5, 5, double_three},
      {"double three, counter-four", FREESTYLE, ProofKind::THREATS, 6, false, -1, -1, counter_four},
      {"six, freestyle", FREESTYLE, ProofKind::FOURS, 4, true, 6, 5, overline},
      {"six, exact five", EXACT, ProofKind::FOURS, 4, false, -1, -1, overline},
      {"closed five, freestyle", FREESTYLE, ProofKind::FOURS, 4, true, 7, 5, closed_five},
      {"closed five, caro", CARO, ProofKind::FOURS, 4, false, -1, -1, closed_five},
      {"five at the edge, caro", CARO, ProofKind::FOURS, 1, true, 4, 8, edge_five},
      {"far end, freestyle", FREESTYLE, ProofKind::FOURS, 3, true, 5, 7, far_end},
      {"far end, caro", CARO, ProofKind::FOURS, 3, false, -1, -1, far_end},
      {"far end then threes, freestyle", FREESTYLE, ProofKind::THREATS, 3, true, 3, 3,
       far_end_threes},
      {"far end then threes, caro", CARO, ProofKind::THREATS, 3, false, -1, -1, far_end_threes},
      {"forbidden gap, renju", RENJU_O_BLACK, ProofKind::THREATS, 2, true, 4, 5, forbidden_gap},
      {"forbidden gap, renju and caro", RENJU_CARO_O_BLACK, ProofKind::THREATS, 2, false, -1, -1,
       forbidden_gap},
      {"double four, freestyle", FREESTYLE, ProofKind::FOURS, 1, true, 5, 5, double_four},
      {"double four, X black", RENJU_X_BLACK, ProofKind::FOURS, 6, false, -1, -1, double_four},
      {"double four, X white", RENJU_O_BLACK, ProofKind::FOURS, 1, true, 5, 5, double_four},
      {"forbidden block, freestyle", FREESTYLE, ProofKind::FOURS, 6, false, -1, -1,
       block_forbidden},
      {"forbidden block, O black", RENJU_O_BLACK, ProofKind::FOURS, 1, true, 8, 5, block_forbidden},
  };
  return cases;
}

const SolverCase& case_named(const std::string& name) {
  for (const SolverCase& c : solver_cases())
    if (name == c.name) return c;
  throw std::invalid_argument(name);
}

TEST(SolverCases, ProveOrRefuteEachIdea) {
  for (const SolverCase& c : solver_cases()) {
    SCOPED_TRACE(c.name);
    const Diagram d = draw(c.rows);
    const SolverResult result = solve(d, X, c.rule, c.kind, c.depth);
    EXPECT_FALSE(result.exhausted);
    EXPECT_EQ(result.proven, c.proven);
    if (c.proven && c.x >= 0) {
      EXPECT_EQ(result.x, c.x);
      EXPECT_EQ(result.y, c.y);
    }
    if (!c.proven) {
      EXPECT_EQ(result.x, -1);
    }
    // Where the referee knows the rule, it must agree on every VCF answer.
    if (c.kind == ProofKind::FOURS && !c.rule.renju) {
      Referee referee = referee_of(d, c.rule);
      EXPECT_EQ(referee.vcf(X, c.depth), c.proven);
    }
  }
}

TEST(SolverCases, DefenderSideIsProvedTheSameWay) {
  // The double three with the colours swapped: O attacks.
  Diagram d = draw(case_named("double three").rows);
  for (CellValue& cell : d.cells) cell = cell == X ? O : cell == O ? X : cell;
  const SolverResult result = solve(d, O, FREESTYLE, ProofKind::THREATS, 2);
  EXPECT_TRUE(result.proven);
  EXPECT_EQ(result.x, 5);
  EXPECT_EQ(result.y, 5);
}

TEST(SolverCases, BudgetEndsTheSearchAsUnknown) {
  const Diagram d = draw(case_named("two fours").rows);
  const SolverResult result = solve_threats(d.cells, d.width, d.height, X, FREESTYLE,
                                            ProofKind::THREATS, solver_limits(8, 1));
  EXPECT_TRUE(result.exhausted);
  EXPECT_FALSE(result.proven);
}

struct ShapeCase {
  const char* name;
  int x, y;  // the black stone to test; X is black
  bool forbidden;
  std::vector<std::string> rows;
};

TEST(SolverRenju, ForbiddenPointsForBlack) {
  const std::vector<ShapeCase> cases = {
      {"overline", 4, 0, true, {"XXXX.XX....", "..........."}},
      {"exact five beside stones", 4, 0, false, {"XXXX.O.X...", "..........."}},
      {"five beside a four",
       4,
       4,
       false,
       {"....X......", "....X......", "....X......", "....X......", "XXX........", "...........",
        "..........."}},
      {"double four on one line", 3, 0, true, {"X.X.X.X....", "..........."}},
      {"double four on one line, pairs", 4, 0, true, {"XX.X..XX...", "..........."}},
      {"double four on two lines",
       4,
       4,
       true,
       {"...........", "....X......", "....X......", "....X......", ".XXX.......", "...........",
        "..........."}},
      {"double three",
       4,
       4,
       true,
       {"...........", "...........", "....X......", "....X......", "..XX.......", "...........",
        "...........", "..........."}},
      {"four and three",
       4,
       4,
       false,
       {"...........", "....O......", "....X......", "....X......", "..XX.......", "....X......",
        "...........", "..........."}},
      {"three closed by a stone",
       4,
       4,
       false,
       {"...........", "....O......", "....X......", "....X......", "..XX.......", "....O......",
        "...........", "..........."}},
      {"three whose four point is forbidden",
       4,
       4,
       false,
       // The vertical three's straight-four points (4,1) and (4,5) are themselves a double
       // four (row 1) and an overline (row 5), so only the horizontal three is open.
       {"...........", "X.XX..X....", "....X......", "....X......", "..XX.......", "XXXX.X.O...",
        "...........", "..........."}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Diagram d = draw(c.rows);
    EXPECT_EQ(solver_forbidden_for_black(d.cells, d.width, d.height, c.x, c.y, RENJU_X_BLACK),
              c.forbidden);
  }
}

TEST(GameRules, WinningLinesPerRule) {
  const Diagram six = draw({"OXXXX.X..."});
  const Diagram closed = draw({"OXXXX.O..."});
  struct Expectation {
    const Diagram* diagram;
    GameRule rule;
    CellValue side;
    bool wins;
  };
  const Expectation expectations[] = {
      {&six, FREESTYLE, X, true},      {&six, EXACT, X, false},
      {&six, RENJU_X_BLACK, X, false}, {&six, RENJU_O_BLACK, X, true},
      {&closed, FREESTYLE, X, true},   {&closed, CARO, X, false},
  };
  for (const Expectation& e : expectations) {
    EXPECT_EQ(solver_makes_five(e.diagram->cells, e.diagram->width, e.diagram->height, 5, 0, e.side,
                                e.rule),
              e.wins);
  }
}

// Random positions with no five on the board, stones near each other.
Diagram random_position(int size, int stones) {
  Diagram d;
  d.width = size;
  d.height = size;
  Referee check{size, size, FREESTYLE, {}};
  for (int placed = 0; placed < stones;) {
    const int x = static_cast<int>(next_random(static_cast<uint32_t>(size)));
    const int y = static_cast<int>(next_random(static_cast<uint32_t>(size)));
    if (d.cells[board_index(x, y)] != EMPTY_CELL) continue;
    const CellValue side = placed % 2 == 0 ? X : O;
    std::memcpy(check.cells, d.cells, sizeof d.cells);
    if (check.wins_at(x, y, side)) continue;
    d.cells[board_index(x, y)] = side;
    ++placed;
  }
  return d;
}

TEST(SolverReferee, AgreesOnRandomPositions) {
  const GameRule rules[] = {FREESTYLE, EXACT, CARO};
  seed_random(20261216);
  int proven = 0;
  for (int i = 0; i < 240; ++i) {
    const Diagram d = random_position(9, 24 + static_cast<int>(next_random(16)));
    const GameRule& rule = rules[i % 3];
    constexpr int DEPTH = 3;
    const SolverResult result = solve(d, X, rule, ProofKind::FOURS, DEPTH);
    ASSERT_FALSE(result.exhausted);
    Referee referee = referee_of(d, rule);
    ASSERT_EQ(referee.vcf(X, DEPTH), result.proven) << "position " << i;
    if (!result.proven) continue;
    ++proven;
    // The first move itself starts a win the referee confirms.
    if (referee.five_cells(X).empty()) {
      referee.cells[board_index(result.x, result.y)] = X;
      EXPECT_TRUE(referee.attacker_wins_after_four(X, DEPTH - 1)) << "position " << i;
    } else {
      EXPECT_TRUE(referee.wins_at(result.x, result.y, X)) << "position " << i;
    }
  }
  // The sample must contain wins for the check to mean anything.
  EXPECT_GT(proven, 10);
}

TEST(SolverReferee, TwoMoveThreatWinsHoldAgainstEveryReply) {
  const GameRule rules[] = {FREESTYLE, EXACT, CARO};
  seed_random(4711);
  int checked = 0;
  for (int i = 0; i < 150; ++i) {
    const Diagram d = random_position(9, 16 + static_cast<int>(next_random(16)));
    const GameRule& rule = rules[i % 3];
    const SolverResult result = solve(d, X, rule, ProofKind::THREATS, 2);
    ASSERT_FALSE(result.exhausted);
    Referee referee = referee_of(d, rule);
    if (!result.proven || !referee.five_cells(X).empty()) continue;
    ++checked;
    // Every reply of O, blocking or not, leaves X a win by one four (or a five).
    referee.cells[board_index(result.x, result.y)] = X;
    referee.for_empty([&](int x, int y) {
      if (referee.wins_at(x, y, O)) {
        ADD_FAILURE() << "position " << i << ": O completes five at " << x << "," << y;
        return;
      }
      referee.cells[board_index(x, y)] = O;
      EXPECT_TRUE(referee.vcf(X, 1)) << "position " << i << ", reply " << x << "," << y;
      referee.cells[board_index(x, y)] = EMPTY_CELL;
    });
  }
  EXPECT_GT(checked, 10);
}

}  // namespace
