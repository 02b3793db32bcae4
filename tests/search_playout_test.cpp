/*
 * Pins the random generator's exact sequence, then steers it to test what depends on its draws.
 * seed_for_draw runs one generator step backwards, so a test can choose the next draw and check
 * which child it selects. The playout test uses the generator's state the other way, as proof that
 * nothing was drawn.
 */
#include <gtest/gtest.h>

#include "search/playout.h"
#include "search_fixture.h"

namespace {

constexpr uint32_t LCG_MULTIPLIER = 367413989u;
constexpr uint32_t LCG_INCREMENT = 174680251u;
constexpr uint32_t LCG_INVERSE = 4253901549u;  // LCG_MULTIPLIER * LCG_INVERSE == 1 mod 2^32

// Seeds the generator so that the next next_random(n) returns r.
void seed_for_draw(uint32_t n, uint32_t r) {
  // The draw is state * n / 2^32 rounded down, so this takes the smallest state giving r, rounding
  // up. For n = 10, r = 3 that is 1288490189. It needs r < n and n above 0.
  const uint32_t wanted = static_cast<uint32_t>(((static_cast<uint64_t>(r) << 32) + n - 1) / n);
  // Undoes state * LCG_MULTIPLIER + LCG_INCREMENT; unsigned wraparound supplies the modulus 2^32.
  seed_random((wanted - LCG_INCREMENT) * LCG_INVERSE);
}

TEST(NextRandom, SequenceOfTheGenerator) {
  static_assert(LCG_MULTIPLIER * LCG_INVERSE == 1u);
  seed_random(12345);
  // 12345 steps to state 414909880, and 414909880 * 1000 / 2^32 rounds down to 96.
  EXPECT_EQ(next_random(1000), 96u);
  EXPECT_EQ(next_random(1000), 455u);
  EXPECT_EQ(next_random(1000), 949u);
  EXPECT_EQ(next_random(0), 0u);  // still advances
  EXPECT_EQ(random_state, 2589016669u);
  EXPECT_EQ(next_random(4294967295u), 3537283051u);
  EXPECT_EQ(next_random(7), 6u);
  for (uint32_t r = 0; r < 10; ++r) {
    seed_for_draw(10, r);
    EXPECT_EQ(next_random(10), r);
  }
}

TEST(PickWeightedChild, DrawsMapToSlotsByScore) {
  TreeNode node{};
  node.child_count = 3;
  node.entries[0].score = 5;
  node.entries[1].score = 3;
  node.entries[2].score = 2;
  // The draw ranges over weight_sum, so it must equal the sum of the scores: 5 + 3 + 2.
  node.weight_sum = 10;
  const int expected[10] = {0, 0, 0, 0, 0, 1, 1, 1, 2, 2};
  for (uint32_t r = 0; r < 10; ++r) {
    seed_for_draw(10, r);
    EXPECT_EQ(pick_weighted_child(node), expected[r]) << "draw " << r;
  }
  node.child_count = 1;
  node.entries[0].score = 4;
  node.weight_sum = 4;
  seed_random(99);
  EXPECT_EQ(pick_weighted_child(node), 0);
  // Even a single child costs one draw.
  EXPECT_NE(random_state, 99u);
}

// Playouts that end before their first move: no stone, no draw from the generator.
TEST(Playout, DecidedOrFullLeafPlaysNoMove) {
  SettingsGuard guard;
  test_geometry = make_geometry(20, 20);
  struct Case {
    const char* name;
    uint8_t last_mover;
    int32_t best_score;  // of the side that moved into the leaf
    int16_t stones;
    int result;
  };
  // Results are from the engine's side, and a five counts even when the board is nearly full: 399
  // of 400 cells taken gives a draw with 500 but a loss with the opponent's WIN_SCORE.
  const Case cases[] = {
      {"engine holds a five", ENGINE_STONE, WIN_SCORE, 30, RESULT_WIN},
      {"opponent holds a five", OPPONENT_STONE, WIN_SCORE, 30, RESULT_LOSS},
      {"ten million is no five", ENGINE_STONE, WIN_THRESHOLD, 30, RESULT_DRAW},
      {"one empty cell", ENGINE_STONE, 500, 399, RESULT_DRAW},
      {"one empty cell and a five", OPPONENT_STONE, WIN_SCORE, 399, RESULT_LOSS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeNode* leaf = new_test_node();
    leaf->position->last_mover = c.last_mover;
    leaf->position->stone_count = c.stones;
    CandidateList& mover = c.last_mover == ENGINE_STONE ? leaf->position->engine_candidates
                                                        : leaf->position->opponent_candidates;
    set_score_order(mover, {{42, c.best_score}, {43, 400}});
    const int32_t nodes = test_graph.node_count;
    const uint64_t stones = playout_stones;
    seed_random(777);
    EXPECT_EQ(playout(test_graph, leaf), c.result);
    EXPECT_EQ(random_state, 777u);
    EXPECT_EQ(playout_stones, stones);
    EXPECT_EQ(test_graph.node_count, nodes);
    free_test_node(leaf);
  }
}

}  // namespace
