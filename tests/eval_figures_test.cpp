// Exact figures that pin down the window arithmetic, the signatures and the threat classes.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "eval/check.h"
#include "eval_fixture.h"

namespace {

// Reads the score kept in the engine's candidate list without recomputing it, so the tests see
// what the evaluation and later cell changes stored there.
int32_t engine_score(const Position& p, int x, int y) {
  return p.engine_candidates.scores[board_index(x, y)];
}
int32_t opponent_score(const Position& p, int x, int y) {
  return p.opponent_candidates.scores[board_index(x, y)];
}

struct Stone {
  int x, y;
  CellValue value;
};

// One board setup and the two scores expected at (x, y) once the stones have been placed in the
// listed order.
struct ScoreCase {
  const char* name;
  int width, height;
  std::vector<Stone> stones;
  int x, y;
  // An opponent figure of 0 means that side is not compared, as in the cases that only pin down
  // the engine's score.
  int32_t engine, opponent;
};

// A score is 1 plus a weight for each five-cell window through the cell that fits on the board. An
// empty window weighs 213 along a row or column and 92 along a diagonal, so far from the edges 1 +
// 10 * 213 + 10 * 92 = 3051, and in a corner 1 + 2 * 213 + 92 = 519.
TEST(WindowScores, ExactFigures) {
  const CellValue E = ENGINE_STONE, O = OPPONENT_STONE, B = BLOCKED_CELL;
  const ScoreCase cases[] = {
      {"empty board, far from edges", 20, 20, {}, 9, 9, 3051, 3051},
      {"empty board, exactly four from every edge", 9, 9, {}, 4, 4, 3051, 3051},
      {"empty board, corner", 20, 20, {}, 0, 0, 519, 519},
      {"empty board, other corner", 20, 20, {}, 19, 0, 519, 519},
      {"empty 5x5, centre", 5, 5, {}, 2, 2, 611, 611},
      {"empty 5x5, (1, 0)", 5, 5, {}, 1, 0, 427, 427},
      {"opponent stone, orthogonal neighbour", 20, 20, {{9, 9, O}}, 10, 9, 2799, 0},
      {"opponent stone, diagonal neighbour", 20, 20, {{9, 9, O}}, 8, 10, 5963, 0},
      {"opponent stone, two away", 20, 20, {{9, 9, O}}, 9, 7, 2862, 0},
      {"opponent stone four from the edge, neighbour towards it",
       20,
       20,
       {{4, 9, O}},
       3,
       10,
       5566,
       0},
      {"opponent stone four from the edge, neighbour away from it",
       20,
       20,
       {{4, 9, O}},
       5,
       10,
       5963,
       0},
      {"opponent stone itself", 20, 20, {{9, 9, O}}, 9, 9, OCCUPIED_SCORE, OCCUPIED_SCORE},
      {"engine four, left end",
       20,
       20,
       {{5, 9, E}, {6, 9, E}, {7, 9, E}, {8, 9, E}},
       4,
       9,
       WIN_SCORE,
       1320543},
      {"engine four, right end",
       20,
       20,
       {{5, 9, E}, {6, 9, E}, {7, 9, E}, {8, 9, E}},
       9,
       9,
       WIN_SCORE,
       1320543},
      {"engine four, two off",
       20,
       20,
       {{5, 9, E}, {6, 9, E}, {7, 9, E}, {8, 9, E}},
       3,
       9,
       52993,
       31902},
      {"blocked cell counts as empty in windows", 20, 20, {{9, 9, B}}, 10, 9, 3051, 3051},
      {"blocked cell itself", 20, 20, {{9, 9, B}}, 9, 9, OCCUPIED_SCORE, OCCUPIED_SCORE},
      {"five for both sides",
       20,
       20,
       {{1, 9, E}, {2, 9, E}, {3, 9, E}, {4, 9, E}, {5, 8, O}, {5, 7, O}, {5, 6, O}, {5, 5, O}},
       5,
       9,
       WIN_SCORE,
       WIN_SCORE},
  };
  for (const ScoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh board, which also sets the shared test_geometry to the case's
    // size.
    Position p = empty_test_position(c.width, c.height);
    for (const Stone& s : c.stones) put_cell(p, s.x, s.y, s.value);
    EXPECT_EQ(engine_score(p, c.x, c.y), c.engine);
    if (c.opponent != 0) {
      EXPECT_EQ(opponent_score(p, c.x, c.y), c.opponent);
    }
    // Besides the one cell named by the case, the whole evaluation must be consistent after the
    // changes; an empty string means no fault.
    EXPECT_EQ(check_evaluation(p), "");
  }
}

TEST(WindowScores, ThreeStonesWithABlockedCellCountLikeThree) {
  Position plain = empty_test_position(20, 20);
  Position blocked = empty_test_position(20, 20);
  for (int x : {6, 7, 8}) {
    put_cell(plain, x, 9, ENGINE_STONE);
    put_cell(blocked, x, 9, ENGINE_STONE);
  }
  // The blocked cell lies in four of the five windows along x through (9, 9), so any effect on
  // window weights would show in the comparisons below.
  put_cell(blocked, 10, 9, BLOCKED_CELL);
  // (9, 9)'s windows [5..9] and [6..10] hold three engine stones in both positions.
  EXPECT_EQ(engine_score(plain, 9, 9), engine_score(blocked, 9, 9));
  EXPECT_EQ(opponent_score(plain, 9, 9), opponent_score(blocked, 9, 9));
  // Along x: two windows with three (37772), one with two (6972), one with one (6234), one
  // empty (213); the other lines are empty.
  EXPECT_EQ(engine_score(plain, 9, 9), 1 + 2 * 37772 + 6972 + 6234 + 213 + 5 * 213 + 10 * 92);
  // The same five windows from the other side: three, three, two, one and no engine stones weigh
  // 28256, 28256, 1481, 150 and 213, which makes 60342 in total.
  EXPECT_EQ(opponent_score(plain, 9, 9), 1 + 2 * 28256 + 1481 + 150 + 213 + 5 * 213 + 10 * 92);
}

TEST(Signatures, EmptyBoardsAndOneStone) {
  const std::pair<int, int> sizes[] = {{20, 20}, {15, 15}};
  // Sums of all cell scores. On 20x20 there are 640 straight and 512 diagonal windows, each
  // counted by its five cells: 400 + 5 * 640 * 213 + 5 * 512 * 92 = 917520.
  const int32_t expected[] = {917520, 462995};
  for (int i = 0; i < 2; ++i) {
    Position p = empty_test_position(sizes[i].first, sizes[i].second);
    EXPECT_EQ(p.engine_candidates.signature, expected[i]);
    EXPECT_EQ(p.opponent_candidates.signature, expected[i]);
    EXPECT_EQ(p.engine_candidates.ring_count, 0);
    EXPECT_EQ(p.opponent_candidates.ring_count, 0);
  }
  // From four cells off every edge on, one opponent stone gives the same signatures and puts
  // the stone's 32 segment cells into the rings; from five cells on, the engine's ring is led
  // by the four diagonal neighbours with 5963 (at four, those towards the edge score 5566).
  for (auto [x, y] : {std::pair{9, 9}, std::pair{4, 4}, std::pair{15, 4}, std::pair{4, 15}}) {
    SCOPED_TRACE(x * 100 + y);
    Position p = empty_test_position(20, 20);
    put_cell(p, x, y, OPPONENT_STONE);
    // From 917520 the stone's own 3051 leaves. Its 10 straight windows change from 213 to 150 and
    // its 10 diagonal ones from 92 to 820 for four other cells each: 917520 - 3051 - 40 * 63 + 40
    // * 728 = 941069.
    EXPECT_EQ(p.engine_candidates.signature, 941069);
    EXPECT_EQ(p.opponent_candidates.signature, 1230909);
    // Four lines with four cells on either side of the stone give 32. This must hold before the
    // ranks below are read, hence ASSERT.
    ASSERT_EQ(p.engine_candidates.ring_count, 32);
    EXPECT_EQ(p.opponent_candidates.ring_count, 32);
    EXPECT_EQ(check_evaluation(p), "");
    // Only the stone at (9, 9) is far enough from every edge for all four diagonal neighbours to
    // score 5963.
    if (x != 9) continue;
    for (int r = 0; r < 4; ++r) {
      int k = cell_at_rank(p.engine_candidates, r);
      EXPECT_EQ(std::abs(cell_x(k) - x), 1);
      EXPECT_EQ(std::abs(cell_y(k) - y), 1);
      EXPECT_EQ(p.engine_candidates.scores[board_index(cell_x(k), cell_y(k))], 5963);
    }
  }
  // A rectangle's signature covers exactly its cells: the sum of the reference scores.
  Position wide = empty_test_position(20, 10);
  // Unsigned, so that the sum wraps the way the signature does instead of overflowing.
  uint32_t sum = 0;
  for (int x = 0; x < 20; ++x) {
    for (int y = 0; y < 10; ++y) {
      int32_t engine, opponent;
      reference_cell_scores(wide.board, wide.geometry, wide.rule, x, y, engine, opponent);
      sum += static_cast<uint32_t>(engine);
    }
  }
  EXPECT_EQ(wide.engine_candidates.signature, static_cast<int32_t>(sum));
  EXPECT_EQ(check_evaluation(wide), "");
}

}  // namespace
