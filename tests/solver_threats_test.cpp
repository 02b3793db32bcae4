// The proof by threats on the walked position. Every proof it gives is replayed against every
// defence: each reply of the defender must leave the attacker a five, a win the threat solver
// proves on its own, or a position the proof goes on to win the same way. Positions come from
// hand-made cases and from recorded games under every rule.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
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

// A few recorded games, one a line: width, height, result, then the stones in order.
constexpr const char* GAMES = R"(
15 15 W 4,6 6,5 4,5 4,8 7,5 6,8 6,4 5,8 3,8 6,9 8,6 9,7 6,6 6,11 6,10 7,10 5,3 4,2 4,7 7,8 8,8 7,7 7,6 5,6 9,6 10,6 4,4 4,3 7,9 8,9 5,11 4,12 5,12 10,7 9,8 6,7 9,10 8,7
15 15 W 4,9 10,8 10,7 11,7 9,8 11,6 12,6 11,9 11,5 10,10 13,7 10,4 11,10 9,7 8,6 9,11 8,12 10,9 10,11 12,10 13,11 12,9 13,9 12,11 12,12 9,9 8,9 8,8 7,10 6,11 13,8 13,10 13,6 13,5 6,6 7,9 6,10 8,10 7,11 6,8 10,12 5,7
15 15 B 4,9 4,8 6,12 6,10 5,9 10,9 3,8 3,9 5,10 6,11 5,7 5,8 7,9 6,8 7,8 8,7 2,7 1,6 6,9 8,9 5,12 4,11 7,11 7,10 5,13 5,11 8,10 9,9 4,14
15 15 W 10,10 6,6 8,6 6,7 10,7 6,5 6,4 7,5 10,9 10,6 8,5 8,4 5,7 7,4 7,3 5,6 4,7 9,3 10,2 7,8 4,5 6,8 6,9 8,8 10,8 10,11 5,8 7,7 7,6 5,5 9,9 4,4
15 15 B 5,4 8,3 8,6 6,9 8,7 6,7 6,4 7,5 7,6 6,5 6,6 5,6 7,4 8,4 4,5 8,5 9,5 7,7 8,2 10,6 7,3 5,5 7,2 3,6 9,3 7,1 9,2 9,1 6,2 10,2 5,2
15 15 W 8,6 10,10 10,7 5,7 6,9 7,7 9,6 6,6 8,5 7,4 11,6 7,6 7,5 8,8 9,9 5,5 4,4 5,6 10,6 12,6 5,4 4,7 12,9 11,8 8,3 6,7 8,7 3,7
15 15 B 7,5 8,5 5,5 6,4 3,7 7,4 5,4 6,3 5,2 9,6 10,7 5,3 6,5 4,3 7,3 4,5 5,6 5,7 4,6 7,6 2,8 1,9 2,6 3,6 4,8 1,5 2,9 3,3 2,3 2,7 3,8 4,7 1,8 5,8 0,8
15 15 W 10,6 9,9 7,5 11,7 11,9 7,8 10,8 10,7 9,7 8,6 9,5 8,9 8,5 10,5 9,8 9,4 6,6 8,7 6,9 6,7 9,10 11,6 12,10 13,11 5,5 6,5 12,7 11,4 9,6 11,5 11,8 11,3
15 15 B 9,8 11,10 4,4 7,7 8,9 10,7 7,8 8,8 8,7 9,9 10,10 10,11 7,6 6,5 5,5 5,6 7,4 12,9 13,8 6,4 5,3 10,5 10,6 11,8 9,6 6,6 6,3 8,6 9,5 6,7 6,8 7,3 5,2 8,5 5,4 5,1 6,2 3,5 9,4 9,7 9,2 9,3 7,2 8,2 8,1 9,0 4,5
15 15 W 6,4 5,6 6,6 4,4 8,8 9,2 8,6 5,3 7,7 5,5 5,7 5,4 5,2 3,5 6,2 6,5 4,5 3,2 4,3 3,4 3,6 1,5 2,6 2,4 1,4 3,3 3,1 4,2 5,1 0,6
15 15 B 7,9 9,10 8,6 6,7 8,8 6,10 8,9 8,7 6,9 5,9 9,9 10,9 7,7 6,6 7,11 8,11 7,10 7,8 7,12 7,13 9,8 10,7 10,8 11,8 12,7 8,10 9,5 10,4 9,7 9,6 7,5 11,9 6,4
15 15 W 8,4 6,3 5,7 7,5 7,6 8,5 9,5 6,5 7,3 10,6 6,4 7,4 5,2 5,5 4,5 10,7 9,6 9,7 7,7 10,8 10,9 11,5 8,8 10,4 10,5 11,7 13,7 11,4 6,2 5,1 11,6 12,4 13,3 13,4 14,4 9,4
15 15 B 5,10 3,7 9,7 11,6 12,7 10,7 9,8 8,8 8,7 9,9 7,7 7,6 6,7 5,7 6,9 9,6 6,8 8,6 10,6 6,10 5,6 7,8 5,9 3,9 11,8 4,8 6,6 6,5 3,8 2,10 1,11 5,11 4,10 3,11 4,12 4,11 6,11 4,9 12,8 9,10 11,10 13,8 11,11 11,9 13,9 11,7 12,10 12,6 12,11 10,9 12,9
15 15 B 7,5 5,2 8,3 8,2 7,4 9,2 7,2 7,3 9,4 10,5 6,4 8,4 9,5 8,6 9,6 9,7 8,5 6,3 6,1 5,0 5,6 6,5 6,7 7,6 9,8 10,7 5,4 7,8 10,8 4,4 11,8 8,8 11,7 10,6 11,5 11,9 6,10 5,3 12,6 9,9 10,4 13,7 12,4 4,3 3,3 11,4 12,5 12,7 11,3 12,2 13,5 14,4 10,2 14,6 9,1
15 15 W 7,9 4,6 5,9 5,6 6,8 4,7 7,7 8,6 6,6 6,5 3,8 8,5 8,3 7,5 5,5 8,8 8,9 6,9 8,10 9,11 8,7 9,7 6,4 9,6 9,5 11,8 4,4 3,3 4,10 3,11 10,7 10,8 11,9 9,8 12,8 7,8
15 15 B 7,8 8,11 11,9 9,4 8,9 6,7 7,10 9,8 8,7 8,5 7,6 9,6 9,7 7,7 10,9 9,9 10,8 8,6 10,10 10,11 12,10 13,11 11,10 9,10 10,7 10,6 11,7 12,7 11,8 11,11 11,6
20 20 W 12,12 13,9 11,6 8,9 11,11 10,10 13,11 10,11 10,12 11,12 12,13 9,10 7,8 8,10 11,10 8,11 8,12 10,9 7,12 7,10 6,10 9,12 6,9 9,9 9,8 11,9 12,9 7,9
20 20 B 8,8 9,8 10,7 11,13 7,11 9,9 9,7 8,7 7,9 6,10 10,6 11,5 10,9 10,8 11,8 9,10 7,10 7,8 9,6 12,9 7,6 8,6 9,5 8,5 12,6 11,7 9,12 10,11 8,9 10,13 8,3 13,6 7,3 9,4 7,5 7,4 8,4 6,2 9,3 10,2 6,3 10,3 5,3
20 20 B 7,13 4,16 10,13 6,16 8,14 6,13 9,14 7,16 5,16 6,15 6,12 9,15 10,14 6,17 6,14 7,14 8,12 5,15 8,15 6,18 6,19 8,13 9,12 7,12 11,14 12,14 8,11 12,15 7,10
20 20 B 7,10 4,9 4,10 6,9 5,11 3,10 3,9 6,12 6,10 7,9 8,9 8,10 6,8 5,8 6,7 6,11 7,7 8,6 5,7 4,7 4,8 3,6 2,5 1,12 2,11 6,6 5,9 3,11 3,7 7,11 2,6
20 20 W 12,11 13,11 10,12 11,12 16,14 11,13 11,11 12,10 11,9 14,10 12,12 13,13 13,10 11,15 13,14 12,14 14,12 12,16 11,16 10,14 9,13 12,15 8,14 7,15 12,17 10,15 9,15 10,16 9,17 10,17 10,18 10,13
20 20 B 10,12 7,14 4,11 6,9 7,13 8,13 9,12 6,11 6,12 8,14 8,12 7,12 9,14 9,11 4,9 7,10 11,12 12,12 10,13 8,15 10,14 10,15 11,14 8,17 8,16 8,11 10,11 10,10 13,14 12,14 12,13 14,15 9,10
)";

// Replays a proof against every defence, on the position and its view, which it leaves as it
// found them. What it finds wrong goes into refutation.
struct Checker {
  Walked& w;
  CellValue attacker;
  std::string refutation;
  int64_t replies = 0;

  const CellValue* cells() const { return w.position->board; }
  Geometry geometry() const { return w.position->geometry; }
  const GameRule& rule() const { return w.position->rule; }

  bool has_five(CellValue side) const {
    for (int x = 0; x < geometry().width; ++x) {
      for (int y = 0; y < geometry().height; ++y) {
        const int cell = board_index(x, y);
        if (cells()[cell] == EMPTY_CELL && makes_win(cells(), geometry(), cell, side, rule())) {
          return true;
        }
      }
    }
    return false;
  }
  bool may_play(int cell, CellValue side) const {
    if (cells()[cell] != EMPTY_CELL) return false;
    return !(rule().renju && side == rule().black &&
             !makes_win(cells(), geometry(), cell, side, rule()) &&
             is_forbidden(cells(), geometry(), cell, rule()));
  }
  void put(int cell, CellValue side) {
    change_cell(*w.position, cell / MAX_SIDE, cell % MAX_SIDE, side, Update::BOARD, nullptr,
                w.view.get());
  }
  // The attacker to move wins: a five at once, or the proof's move after which every reply loses.
  bool attacker_wins(int depth) {
    if (has_five(attacker)) return true;
    const FoursResult proof = prove_threats(*w.position, *w.view, attacker, {depth, 1000000});
    if (!proof.proven) {
      refutation = "the proof did not hold on";
      return false;
    }
    if (!may_play(proof.cell, attacker)) {
      refutation = "the proof's move may not be played: " + std::to_string(proof.cell);
      return false;
    }
    put(proof.cell, attacker);
    const bool won = defender_loses(depth - 1, proof.cell);
    put(proof.cell, EMPTY_CELL);
    return won;
  }

  // Every reply of the defender, on every empty cell it may play, loses.
  bool defender_loses(int depth, int attack) {
    const CellValue defender = other_side(attacker);
    if (has_five(defender)) {
      refutation = "after " + std::to_string(attack) + " the defender has a five";
      return false;
    }
    // A defender's stone never gives the attacker a five it had not: after a four, a reply that
    // leaves one of the five cells a five loses at once.
    std::vector<int> fives;
    for (int x = 0; x < geometry().width; ++x) {
      for (int y = 0; y < geometry().height; ++y) {
        const int cell = board_index(x, y);
        if (cells()[cell] == EMPTY_CELL && makes_win(cells(), geometry(), cell, attacker, rule())) {
          fives.push_back(cell);
        }
      }
    }
    CellValue* board = w.position->board;
    for (int x = 0; x < geometry().width; ++x) {
      for (int y = 0; y < geometry().height; ++y) {
        const int reply = board_index(x, y);
        if (!may_play(reply, defender)) continue;
        ++replies;
        board[reply] = defender;
        bool five_left = false;
        for (const int five : fives) {
          five_left =
              five_left || (five != reply && makes_win(board, geometry(), five, attacker, rule()));
        }
        board[reply] = EMPTY_CELL;
        if (five_left) continue;
        put(reply, defender);
        const bool lost = attacker_wins(depth);
        put(reply, EMPTY_CELL);
        if (!lost) {
          refutation +=
              " (after " + std::to_string(attack) + ", the reply " + std::to_string(reply) + ")";
          return false;
        }
      }
    }
    return true;
  }
};

// Checks a proof and, besides, that the position and the view come back unchanged.
void expect_sound(Walked& w, CellValue attacker, int depth, const std::string& where) {
  Walked copy;
  std::memcpy(static_cast<void*>(copy.position.get()), w.position.get(), sizeof(Position));
  *copy.view = *w.view;
  Checker checker{w, attacker, {}};
  EXPECT_TRUE(checker.attacker_wins(depth)) << where << ": " << checker.refutation;
  w.position->last_mover = copy.position->last_mover;
  expect_unchanged(copy, w, where);
}

std::string label(const RuleCase& rule, int game, int stones, CellValue attacker) {
  return "rule " + std::to_string(rule.value) + " black " + std::to_string(rule.black) + " game " +
         std::to_string(game) + " stones " + std::to_string(stones) + " attacker " +
         std::to_string(attacker);
}

TEST(SolverThreats, ProvesHandMadeWinsAndNothingADefenceRefutes) {
  const DrawnCase cases[] = {
      // X's stone on (4,2) makes open threes on its row and its column.
      {"a double three",
       {".........", ".........", "..XX.....", ".........", "....X....", "....X....", ".........",
        ".........", "O...O...."},
       0,
       OPPONENT_STONE,
       true,
       4},
      {"renju: white's double three",
       {".........", ".........", "..XX.....", ".........", "....X....", "....X....", ".........",
        ".........", "O...O...."},
       4,
       OPPONENT_STONE,
       true,
       4},
      {"renju: black's double three is forbidden",
       {".........", ".........", "..XX.....", ".........", "....X....", "....X....", ".........",
        ".........", "O...O...."},
       4,
       ENGINE_STONE,
       false,
       4},
      // O's open three on column 5: its four on (5,2) blocks the row as it comes.
      {"the defender's open three comes first",
       {".........", ".........", "..XX.....", ".....O...", "....XO...", "....XO...", ".........",
        ".........", "O...O...."},
       0,
       OPPONENT_STONE,
       false,
       4},
      // O's closed three on column 5: its four on (5,2) blocks the row, X must block at (5,1),
      // then O blocks the column.
      {"a counter-four that blocks",
       {".........", ".........", "..XX.....", ".....O...", "....XO...", "....XO...", ".....X...",
        ".........", "O...O...."},
       0,
       OPPONENT_STONE,
       false,
       4},
      // (4,4) makes threes on column 4 and on row 4; under caro the row's four on (5,4) is stopped
      // by O on (6,4), which shuts the other five at both ends.
      {"a double three with a three between two stones",
       {".........", ".........", "....X....", "....X....", "O.XX...O.", ".........", ".........",
        ".........", "....O...."},
       0,
       OPPONENT_STONE,
       true,
       2},
      {"caro: a three that a stone beyond its four shuts",
       {".........", ".........", "....X....", "....X....", "O.XX...O.", ".........", ".........",
        ".........", "....O...."},
       8,
       OPPONENT_STONE,
       false,
       2},
      // (5,2) makes a four on row 2 and an open three on column 5.
      {"renju: black's four and three",
       {".........", ".........", ".OXXX....", ".....X...", ".....X...", ".........", ".........",
        ".........", "O...O...."},
       4,
       ENGINE_STONE,
       true,
       4},
      {"a double three too deep for the depth",
       {".........", ".........", "..XX.....", ".........", "....X....", "....X....", ".........",
        ".........", "O...O...."},
       0,
       OPPONENT_STONE,
       false,
       1},
  };
  for (const DrawnCase& c : cases) {
    CellValue board[MAX_CELLS];
    Walked w = walked_drawing(c.rows, c.rule, c.black, board);
    const Geometry geometry = w.position->geometry;
    const GameRule& rule = w.position->rule;
    const FoursResult result =
        prove_checked(w, prove_threats, ENGINE_STONE, c.depth, 1000000, c.name);
    EXPECT_EQ(result.proven, c.proven) << c.name;
    EXPECT_FALSE(result.exhausted) << c.name;
    // The threat solver agrees on every case.
    EXPECT_EQ(solve_threats(board, geometry.width, geometry.height, ENGINE_STONE, rule,
                            ProofKind::THREATS, solver_limits(c.depth, 1000000))
                  .proven,
              c.proven)
        << c.name;
    if (result.proven) expect_sound(w, ENGINE_STONE, c.depth, c.name);
  }
}

// Every position of the games (from the eighth stone on, the game's last excepted), under every
// rule, for both sides as the attacker: each proof holds against every defence. Proofs by fours
// and by threats of the threat solver at the same depth show what the new proof leaves out.
TEST(SolverThreats, EveryProofFromGamesHoldsAgainstEveryDefence) {
  constexpr int DEPTH = 4;
  int proven = 0, threes = 0, solver_proven = 0, both = 0;
  std::istringstream games(GAMES);
  std::string line;
  std::vector<std::vector<int>> records;
  std::vector<Geometry> sizes;
  while (std::getline(games, line)) {
    std::istringstream fields(line);
    int width, height;
    std::string result, stone;
    // The text's first line is empty: its size would be read from nothing.
    if (!(fields >> width >> height >> result)) continue;
    std::vector<int> stones;
    while (fields >> stone) {
      const size_t comma = stone.find(',');
      stones.push_back(
          board_index(std::stoi(stone.substr(0, comma)), std::stoi(stone.substr(comma + 1))));
    }
    records.push_back(stones);
    sizes.push_back(make_geometry(width, height));
  }
  ASSERT_GT(records.size(), 10u);
  for (const RuleCase& rule_case : RULES) {
    const GameRule rule = decode_rule(rule_case.value, rule_case.black);
    for (size_t g = 0; g < records.size(); ++g) {
      CellValue board[MAX_CELLS] = {};
      Walked w = walked(board, sizes[g], rule);
      // Every tenth position, so that the rules do not all see the same ones.
      for (size_t s = 0; s + 1 < records[g].size(); ++s) {
        const CellValue side = s % 2 == 0 ? OPPONENT_STONE : ENGINE_STONE;
        board[records[g][s]] = side;
        change_cell(*w.position, records[g][s] / MAX_SIDE, records[g][s] % MAX_SIDE, side,
                    Update::BOARD, nullptr, w.view.get());
        if (s < 7 || (s + g + static_cast<size_t>(rule_case.value)) % 10 != 0) continue;
        for (const CellValue attacker : {ENGINE_STONE, OPPONENT_STONE}) {
          const std::string where =
              label(rule_case, static_cast<int>(g), static_cast<int>(s + 1), attacker);
          const FoursResult result = prove_checked(w, prove_threats, attacker, DEPTH, 20000, where);
          if (::testing::Test::HasFatalFailure()) return;
          const bool solver = solve_threats(board, sizes[g].width, sizes[g].height, attacker, rule,
                                            ProofKind::THREATS, solver_limits(DEPTH, 20000))
                                  .proven;
          proven += result.proven;
          threes += result.proven &&
                    !prove_fours(*w.position, *w.view, attacker, {DEPTH, 1000000}).proven;
          solver_proven += solver;
          both += result.proven && solver;
          if (!result.proven) continue;
          expect_sound(w, attacker, DEPTH, where);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
  // What the threats add to the fours, and what the threat solver proves beside: the new proof
  // must not lose much of what the older one finds.
  EXPECT_GT(threes, 40);
  EXPECT_GE(both * 100, solver_proven * 95);
  EXPECT_GT(proven, 150);
}

TEST(SolverThreats, ABudgetOrAStopEndsTheProofAsUnknown) {
  CellValue board[MAX_CELLS];
  const Geometry geometry =
      draw_board({".........", ".........", "..XX.....", ".........", "....X....", "....X....",
                  ".........", ".........", "O...O...."},
                 board);
  Walked w = walked(board, geometry, GameRule{});
  const FoursResult full = prove_checked(w, prove_threats, ENGINE_STONE, 4, 1000000, "full");
  ASSERT_TRUE(full.proven);
  ASSERT_GT(full.nodes, 2);
  // Again one node short, on a key that the first proof's table entries do not answer.
  board[board_index(8, 0)] = BLOCKED_CELL;
  Walked again = walked(board, geometry, GameRule{});
  const FoursResult cut =
      prove_checked(again, prove_threats, ENGINE_STONE, 4, full.nodes - 1, "cut");
  EXPECT_TRUE(cut.exhausted);
  EXPECT_FALSE(cut.proven);
  EXPECT_EQ(cut.cell, -1);
}

}  // namespace
