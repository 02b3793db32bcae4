// The proof by fours on the walked position: against a slow referee written from makes_win and
// is_forbidden and against the threat solver, which must prove exactly the same under every rule,
// with the position and its view left exactly as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eval/apply.h"
#include "position/position.h"
#include "position/threat_view.h"
#include "rule_cases.h"
#include "solver/fours.h"
#include "solver/solver.h"
#include "types.h"
#include "walked_fixture.h"

namespace {

FoursResult prove_checked(Walked& w, CellValue attacker, int depth, int64_t nodes,
                          const std::string& where) {
  return prove_checked(w, prove_fours, attacker, depth, nodes, where);
}

// The referee: a win by fours straight from the definition, scanning the board at every step.
struct Referee {
  CellValue cells[MAX_CELLS];
  Geometry geometry;
  GameRule rule;

  bool has_five(CellValue side) const {
    for (int x = 0; x < geometry.width; ++x) {
      for (int y = 0; y < geometry.height; ++y) {
        const int cell = board_index(x, y);
        if (cells[cell] == EMPTY_CELL && makes_win(cells, geometry, cell, side, rule)) return true;
      }
    }
    return false;
  }
  int five_count(CellValue side) const {
    int count = 0;
    for (int x = 0; x < geometry.width; ++x) {
      for (int y = 0; y < geometry.height; ++y) {
        const int cell = board_index(x, y);
        count += cells[cell] == EMPTY_CELL && makes_win(cells, geometry, cell, side, rule);
      }
    }
    return count;
  }
  bool may_play(int cell, CellValue side) const {
    return !(rule.renju && side == rule.black && is_forbidden(cells, geometry, cell, rule));
  }

  // Every reply of the defender that leaves the attacker no five must lose. Only a stone on a
  // line through one of the attacker's five points can spoil it.
  bool wins_after_four(CellValue attacker, int depth) {
    const CellValue defender = other_side(attacker);
    if (has_five(defender)) return false;
    std::vector<int> replies;
    for (int x = 0; x < geometry.width; ++x) {
      for (int y = 0; y < geometry.height; ++y) {
        const int cell = board_index(x, y);
        if (cells[cell] != EMPTY_CELL) continue;
        bool near_five = false;
        for (int fx = 0; fx < geometry.width && !near_five; ++fx) {
          for (int fy = 0; fy < geometry.height && !near_five; ++fy) {
            const int f = board_index(fx, fy);
            const bool on_line = fx == x || fy == y || fx - fy == x - y || fx + fy == x + y;
            near_five =
                on_line && cells[f] == EMPTY_CELL && makes_win(cells, geometry, f, attacker, rule);
          }
        }
        if (near_five) replies.push_back(cell);
      }
    }
    for (const int reply : replies) {
      if (!may_play(reply, defender)) continue;
      cells[reply] = defender;
      const bool won = has_five(attacker) || wins(attacker, depth);
      cells[reply] = EMPTY_CELL;
      if (!won) return false;
    }
    return true;
  }

  bool wins(CellValue attacker, int depth) {
    if (has_five(attacker)) return true;
    if (depth == 0) return false;
    const int defender_fives = five_count(other_side(attacker));
    if (defender_fives >= 2) return false;
    for (int x = 0; x < geometry.width; ++x) {
      for (int y = 0; y < geometry.height; ++y) {
        const int cell = board_index(x, y);
        if (cells[cell] != EMPTY_CELL || !may_play(cell, attacker)) continue;
        if (defender_fives == 1 && !makes_win(cells, geometry, cell, other_side(attacker), rule)) {
          continue;
        }
        cells[cell] = attacker;
        const bool won = has_five(attacker) && wins_after_four(attacker, depth - 1);
        cells[cell] = EMPTY_CELL;
        if (won) return true;
      }
    }
    return false;
  }
};

// Stones of both sides in a window, runs of one side more likely than chance, a blocked cell now
// and then, and neither side with a five already made.
void random_position(CellValue* board, Geometry geometry, int stones, const GameRule& rule) {
  std::memset(board, 0, MAX_CELLS);
  CellValue side = ENGINE_STONE;
  for (int placed = 0; placed < stones;) {
    const int cell = board_index(static_cast<int>(next_random(geometry.width)),
                                 static_cast<int>(next_random(geometry.height)));
    if (board[cell] != EMPTY_CELL) continue;
    const uint32_t roll = next_random(24);
    const CellValue value = roll == 0 ? BLOCKED_CELL : side;
    if (value != BLOCKED_CELL && makes_win(board, geometry, cell, value, rule)) continue;
    board[cell] = value;
    ++placed;
    if (roll > 14) side = other_side(side);
  }
}

std::string label(const RuleCase& rule, int trial, CellValue attacker) {
  return "rule " + std::to_string(rule.value) + " black " + std::to_string(rule.black) + " trial " +
         std::to_string(trial) + " attacker " + std::to_string(attacker);
}

TEST(SolverFours, AgreesWithTheRefereeAndTheThreatSolver) {
  seed_random(3301);
  const Geometry geometry = make_geometry(9, 9);
  constexpr int DEPTH = 3;
  int proven = 0;
  for (const RuleCase& rule_case : RULES) {
    const GameRule rule = decode_rule(rule_case.value, rule_case.black);
    for (int trial = 0; trial < 40; ++trial) {
      CellValue board[MAX_CELLS];
      random_position(board, geometry, 18 + static_cast<int>(next_random(16)), rule);
      Walked w = walked(board, geometry, rule);
      for (const CellValue attacker : {ENGINE_STONE, OPPONENT_STONE}) {
        const std::string where = label(rule_case, trial, attacker);
        // A shallower proof first: what it fails to prove must not stand in the way of the
        // deeper one, and what it proves holds deeper (the table keeps both).
        const FoursResult shallow = prove_checked(w, attacker, DEPTH - 1, 1000000, where);
        const FoursResult result = prove_checked(w, attacker, DEPTH, 1000000, where);
        ASSERT_TRUE(!shallow.proven || result.proven) << where;
        // Nor may what the deeper one proves answer the shallower one again.
        ASSERT_EQ(prove_checked(w, attacker, DEPTH - 1, 1000000, where).proven, shallow.proven)
            << where;
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_FALSE(result.exhausted) << where;
        Referee referee{{}, geometry, rule};
        std::memcpy(referee.cells, board, sizeof referee.cells);
        ASSERT_EQ(result.proven, referee.wins(attacker, DEPTH)) << where;
        const SolverResult other =
            solve_threats(board, geometry.width, geometry.height, attacker, rule, ProofKind::FOURS,
                          solver_limits(DEPTH, 1000000));
        ASSERT_FALSE(other.exhausted) << where;
        ASSERT_EQ(result.proven, other.proven) << where;
        if (!result.proven) {
          EXPECT_EQ(result.cell, -1) << where;
          continue;
        }
        ++proven;
        EXPECT_TRUE(result.plies % 2 == 1 && result.plies <= 2 * DEPTH + 1) << where;
        // The first move starts a win the referee confirms.
        ASSERT_EQ(board[result.cell], EMPTY_CELL) << where;
        if (makes_win(board, geometry, result.cell, attacker, rule)) {
          EXPECT_EQ(result.plies, 1) << where;
          continue;
        }
        EXPECT_GT(result.plies, 1) << where;
        EXPECT_TRUE(referee.may_play(result.cell, attacker)) << where;
        referee.cells[result.cell] = attacker;
        EXPECT_TRUE(referee.has_five(attacker) && referee.wins_after_four(attacker, DEPTH - 1))
            << where;
      }
    }
  }
  EXPECT_GT(proven, 60);
}

// Longer proofs on larger boards, where the referee is too slow: the threat solver alone.
TEST(SolverFours, AgreesWithTheThreatSolverOnLongerProofs) {
  seed_random(3303);
  int proven = 0, long_proofs = 0, compared = 0;
  for (const RuleCase& rule_case : RULES) {
    const GameRule rule = decode_rule(rule_case.value, rule_case.black);
    for (int trial = 0; trial < 200; ++trial) {
      CellValue window[MAX_CELLS];
      random_position(window, make_geometry(11, 11), 40 + static_cast<int>(next_random(30)), rule);
      // The window in the middle of a 15x15 board.
      CellValue board[MAX_CELLS] = {};
      for (int x = 0; x < 11; ++x) {
        for (int y = 0; y < 11; ++y) board[board_index(x + 2, y + 2)] = window[board_index(x, y)];
      }
      const Geometry geometry = make_geometry(15, 15);
      Walked w = walked(board, geometry, rule);
      // Tactical positions only: neither side has a five to make.
      if (has_threat(*w.view, ENGINE_STONE, CellThreat::FIVE) ||
          has_threat(*w.view, OPPONENT_STONE, CellThreat::FIVE)) {
        continue;
      }
      for (const CellValue attacker : {ENGINE_STONE, OPPONENT_STONE}) {
        const std::string where = label(rule_case, trial, attacker);
        constexpr int DEPTH = 12;
        const FoursResult result = prove_checked(w, attacker, DEPTH, 300000, where);
        if (::testing::Test::HasFatalFailure()) return;
        const SolverResult other =
            solve_threats(board, geometry.width, geometry.height, attacker, rule, ProofKind::FOURS,
                          solver_limits(DEPTH, 300000));
        if (result.exhausted || other.exhausted) continue;
        ++compared;
        proven += result.proven;
        long_proofs += result.plies >= 5;
        ASSERT_EQ(result.proven, other.proven) << where;
        if (!result.proven || makes_win(board, geometry, result.cell, attacker, rule)) continue;
        // The first move is a four after which the threat solver proves the rest.
        const SolverResult rest = solve_after_move(
            board, geometry.width, geometry.height, result.cell / MAX_SIDE, result.cell % MAX_SIDE,
            attacker, rule, ProofKind::FOURS, solver_limits(DEPTH, 300000));
        EXPECT_TRUE(rest.proven || rest.exhausted) << where;
      }
    }
  }
  EXPECT_GT(compared, 300);
  EXPECT_GT(proven, 60);
  EXPECT_GT(long_proofs, 30);
}

// Hand-made: the answer, the first move and the plies to the five.
TEST(SolverFours, ProvesHandMadeWins) {
  const DrawnCase cases[] = {
      {"a five at once", {"XXXX.", "OOO.."}, 0, OPPONENT_STONE, true, 4, 4, 0, 1},
      {"an open four",
       {".......", ".XXX...", ".......", "OOO...."},
       0,
       OPPONENT_STONE,
       true,
       4,
       4,
       1,
       3},
      {"a four, a block, an open four",
       {".......", "OXXX...", "....X..", "....X..", ".......", ".......", "......."},
       0,
       OPPONENT_STONE,
       true,
       4,
       4,
       1,
       5},
      {"the defender's five comes first",
       {"XXX.O..", "X...O..", "X...O..", "....O.."},
       0,
       OPPONENT_STONE,
       false,
       4},
      {"a five closed at both ends", {"OXXXX.O", "......."}, 0, OPPONENT_STONE, true, 4, 5, 0, 1},
      {"caro: a five closed at both ends", {"OXXXX.O", "......."}, 8, OPPONENT_STONE, false, 4},
      // (4,4) makes a four on the row; after the block at (5,4), (5,3) makes two, on the
      // diagonals through (4,4) and through (6,4). Under caro O may block at (6,4) instead, beside
      // the five point: the row's five is shut at both ends, and the second four is gone.
      {"a four, a block, two fours",
       {"........O", "...X...X.", "....X.X..", ".........", "OXXX.....", ".......X."},
       0,
       OPPONENT_STONE,
       true,
       2,
       4,
       4,
       5},
      {"caro: the block beside the five point",
       {"........O", "...X...X.", "....X.X..", ".........", "OXXX.....", ".......X."},
       8,
       OPPONENT_STONE,
       false,
       2},
      {"black's only block an overline",
       {"........", "........", ".....O..", ".....O..", ".....O..", "OXXX....", ".....O..",
        ".....O.."},
       0,
       OPPONENT_STONE,
       false,
       4},
      {"renju: black's only block forbidden",
       {"........", "........", ".....O..", ".....O..", ".....O..", "OXXX....", ".....O..",
        ".....O.."},
       4,
       OPPONENT_STONE,
       true,
       4,
       4,
       5,
       3},
  };
  for (const DrawnCase& c : cases) {
    CellValue board[MAX_CELLS];
    Walked w = walked_drawing(c.rows, c.rule, c.black, board);
    const FoursResult result = prove_checked(w, ENGINE_STONE, c.depth, 100000, c.name);
    EXPECT_EQ(result.proven, c.proven) << c.name;
    EXPECT_FALSE(result.exhausted) << c.name;
    EXPECT_EQ(result.cell, c.x >= 0 ? board_index(c.x, c.y) : -1) << c.name;
    EXPECT_EQ(result.plies, c.plies) << c.name;
  }
}

TEST(SolverFours, ABudgetEndsTheProofAsUnknown) {
  seed_random(3302);
  const GameRule rule{};
  int ended = 0;
  for (int trial = 0; trial < 400 && ended < 20; ++trial) {
    CellValue board[MAX_CELLS];
    random_position(board, make_geometry(9, 9), 20 + trial % 20, rule);
    Walked w = walked(board, make_geometry(15, 15), rule);
    const FoursResult full = prove_checked(w, ENGINE_STONE, 12, 1000000, "full");
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_FALSE(full.exhausted);
    if (full.nodes < 2) continue;
    // The same proof one node short, on a board whose key differs by a blocked cell far from
    // every stone, so that the first proof's table entries do not answer it.
    board[board_index(14, 14)] = BLOCKED_CELL;
    Walked again = walked(board, make_geometry(15, 15), rule);
    const FoursResult cut = prove_checked(again, ENGINE_STONE, 12, full.nodes - 1, "cut");
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(cut.exhausted) << trial;
    EXPECT_FALSE(cut.proven) << trial;
    EXPECT_EQ(cut.cell, -1) << trial;
    ++ended;
  }
  EXPECT_EQ(ended, 20);
}

}  // namespace
