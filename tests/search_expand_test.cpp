/*
 * Checks which entries expand_node gives a node, in which order and with what scores and priors.
 * Each test writes the score order or the threat order of a hand-made node, expands it and
 * compares the slots. A winning score stands alone, and an even threat class above 0 restricts the
 * node to threat cells. In the ordinary case the best-scored cells come first and odd threat cells
 * are appended behind them.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "search/expand.h"
#include "search_fixture.h"

namespace {

class ExpandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_geometry = make_geometry(20, 20);
    node = new_test_node();
  }
  void TearDown() override { free_test_node(node); }

  std::vector<MoveCode> moves() const {
    std::vector<MoveCode> result;
    for (int i = 0; i < node->child_count; ++i) result.push_back(entry_move(*node, i));
    return result;
  }
  static std::vector<MoveCode> cell_moves(const std::vector<int>& cells) {
    std::vector<MoveCode> result;
    for (int cell : cells) result.push_back(cell_move(cell));
    return result;
  }
  // Scores for a ring of `count` cells from cell `first` on, all with the same score.
  static std::vector<std::pair<int, int32_t>> equal_scores(int first, int count, int32_t score) {
    std::vector<std::pair<int, int32_t>> cells;
    for (int i = 0; i < count; ++i) cells.push_back({first + i, score});
    return cells;
  }

  SettingsGuard guard;
  TreeNode* node = nullptr;
};

TEST_F(ExpandTest, ImmediateWinIsTheOnlyEntryAndGetsNoThreatCells) {
  set_score_order(node->position->engine_candidates, {{45, 10000001}, {46, 500}, {47, 400}});
  set_threat_order(node->position->engine_threats, {{100, 9}, {101, 5}});
  expand_node(node, TREE_MIN_SHARE, TREE_MIN_RATIO);
  EXPECT_EQ(node->child_count, 1);
  EXPECT_EQ(entry_move(*node, 0), cell_move(45));
  EXPECT_EQ(node->entries[0].score, 10000001);
  EXPECT_EQ(node->weight_sum, 10000001);
  EXPECT_EQ(node->entries[0].prior, 1.0f);
}

// A score must be above 10000000 to count as a win. Cell 46 is taken at 90 % of the best score; 47
// has a large enough share, 1000000 / 19000000, but at 10 % of the best it fails the ratio. The
// threat cells stay out here as well.
TEST_F(ExpandTest, BestScoreOfExactlyTenMillionIsOrdinaryWithoutThreatCells) {
  set_score_order(node->position->engine_candidates,
                  {{45, 10000000}, {46, 9000000}, {47, 1000000}});
  set_threat_order(node->position->engine_threats, {{100, 9}, {101, 5}});
  expand_node(node, TREE_MIN_SHARE, TREE_MIN_RATIO);
  EXPECT_EQ(moves(), cell_moves({45, 46}));
  EXPECT_EQ(node->weight_sum, 19000000);
}

TEST_F(ExpandTest, ThreatSequenceRegimes) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int8_t>> threats;
    std::vector<int> expected;
  };
  // Threat groups are taken from the top of the order through the first group of an even class,
  // and the rest is dropped: classes 9, 9, 8, 6 keep the cells up to the 8. Such a sequence
  // replaces the ordinary choice, so 45 and 46 do not appear although they lead the score order.
  const std::vector<Case> cases = {
      {"even first group: only the blocks", {{200, 10}, {150, 10}, {60, 9}, {61, 5}}, {200, 150}},
      {"odd then even: fours and answers", {{60, 9}, {61, 9}, {70, 8}, {71, 6}}, {60, 61, 70}},
      {"class 8 on top", {{70, 8}, {72, 8}, {71, 6}}, {70, 72}},
      {"two odd groups before an even one", {{60, 9}, {80, 5}, {81, 5}, {71, 6}}, {60, 80, 81, 71}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_score_order(node->position->engine_candidates, {{45, 900}, {46, 800}});
    for (const auto& [cell, value] : c.threats) {
      // Gives each threat cell a score of its own without making it a candidate, so a score read
      // from the wrong cell would show. Cells 200 and 150 get 210 and 160, hence priors of 210 /
      // 370 and 160 / 370.
      node->position->engine_candidates.scores[board_index(cell_x(cell), cell_y(cell))] = 10 + cell;
    }
    set_threat_order(node->position->engine_threats, c.threats);
    expand_node(node, TREE_MIN_SHARE, TREE_MIN_RATIO);
    EXPECT_EQ(moves(), cell_moves(c.expected));
    int32_t sum = 0;
    for (int i = 0; i < node->child_count; ++i) {
      EXPECT_EQ(node->entries[i].score, 10 + c.expected[i]);
      sum += 10 + c.expected[i];
    }
    EXPECT_EQ(node->weight_sum, sum);
    for (int i = 0; i < node->child_count; ++i) {
      EXPECT_FLOAT_EQ(node->entries[i].prior, static_cast<float>(10 + c.expected[i]) / sum);
    }
  }
}

TEST_F(ExpandTest, OddThreatsOnlyAreAppendedBehindTheOrdinaryChoiceWithoutDuplicates) {
  // Cell 47 drops out at 20 % of the best score. Of the threat cells, 46 and 45 are entries
  // already, so 300 alone is appended, with its own score: 100 + 90 + 7 = 197.
  set_score_order(node->position->engine_candidates, {{45, 100}, {46, 90}, {47, 20}});
  node->position->engine_candidates.scores[board_index(cell_x(300), cell_y(300))] = 7;
  set_threat_order(node->position->engine_threats, {{46, 9}, {300, 5}, {45, 5}});
  expand_node(node, TREE_MIN_SHARE, TREE_MIN_RATIO);
  EXPECT_EQ(moves(), cell_moves({45, 46, 300}));
  EXPECT_EQ(node->entries[2].score, 7);
  EXPECT_EQ(node->weight_sum, 197);
}

TEST_F(ExpandTest, OpponentToMoveReadsTheOpponentLists) {
  node->position->last_mover = ENGINE_STONE;
  // The engine's lists hold a win and a top threat on cell 45, so reading either of them by
  // mistake would bring that cell into the entries.
  set_score_order(node->position->engine_candidates, {{45, 10000001}});
  set_threat_order(node->position->engine_threats, {{45, 12}});
  set_score_order(node->position->opponent_candidates, {{50, 300}, {51, 290}});
  set_threat_order(node->position->opponent_threats, {{52, 5}});
  expand_node(node, TREE_MIN_SHARE, TREE_MIN_RATIO);
  EXPECT_EQ(moves(), cell_moves({50, 51, 52}));
}

TEST_F(ExpandTest, ShareAndRatioBoundaries) {
  struct Case {
    const char* name;
    float min_share, min_ratio;
    std::vector<std::pair<int, int32_t>> ring;
    int expected_count;
  };
  const std::vector<Case> cases = {
      // 1/25 is still above the float 0.04, 1/26 is not.
      {"26 equal scores of 30 under 0.04", TREE_MIN_SHARE, TREE_MIN_RATIO,
       equal_scores(10, 30, 100), 26},
      // 1/10 is not above the float 0.1.
      {"10 equal scores of 12 under 0.1", 0.1f, 0.7f, equal_scores(10, 12, 100), 10},
      {"exactly 30 % is not taken under 0.3",
       TREE_MIN_SHARE,
       TREE_MIN_RATIO,
       {{10, 10}, {11, 3}},
       1},
      {"just above 30 % is taken", TREE_MIN_SHARE, TREE_MIN_RATIO, {{10, 1000}, {11, 301}}, 2},
      {"exactly 70 % is taken under 0.7", 0.1f, 0.7f, {{10, 10}, {11, 7}, {12, 6}}, 2},
      {"a small share ends the choice",
       0.1f,
       0.7f,
       {{10, 100},
        {11, 100},
        {12, 100},
        {13, 100},
        {14, 100},
        {15, 100},
        {16, 100},
        {17, 100},
        {18, 100},
        {19, 90}},
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_score_order(node->position->engine_candidates, c.ring);
    expand_node(node, c.min_share, c.min_ratio);
    ASSERT_EQ(node->child_count, c.expected_count);
    float prior_sum = 0;
    for (int i = 0; i < node->child_count; ++i) {
      EXPECT_EQ(entry_move(*node, i), cell_move(c.ring[i].first));
      prior_sum += node->entries[i].prior;
    }
    EXPECT_NEAR(prior_sum, 1.0f, 1e-6);
  }
}

TEST_F(ExpandTest, ThreatCellsFillUpToTheRoomOfTheNode) {
  set_score_order(node->position->engine_candidates, equal_scores(10, 30, 100));
  std::vector<std::pair<int, int8_t>> threats;
  // Cells 10 to 35 stand in both orders and must not use up room twice: 26 + 5 + 4 = 35 entries.
  for (int cell = 5; cell < 60; ++cell) threats.push_back({cell, 5});
  set_threat_order(node->position->engine_threats, threats);
  expand_node(node, TREE_MIN_SHARE, TREE_MIN_RATIO);
  ASSERT_EQ(node->child_count, MAX_CHILDREN);
  // 26 from the score order (cells 10..35), then threat cells 5..9 and 36..39 in threat order.
  std::vector<int> expected;
  for (int cell = 10; cell < 36; ++cell) expected.push_back(cell);
  for (int cell : {5, 6, 7, 8, 9, 36, 37, 38, 39}) expected.push_back(cell);
  EXPECT_EQ(moves(), cell_moves(expected));
}

// The return value is 0 when the sequence fits and its full length when it was cut: 35 gives 0,
// while 40 gives 40 with 35 entries kept.
TEST_F(ExpandTest, LongThreatSequenceIsCutToTheNodeAndAnnouncedWithItsFullLength) {
  for (int length : {35, 40}) {
    SCOPED_TRACE(length);
    set_score_order(node->position->engine_candidates, {{0, 50}});
    std::vector<std::pair<int, int8_t>> threats;
    for (int i = 0; i < length; ++i) threats.push_back({100 + i, 10});
    set_threat_order(node->position->engine_threats, threats);
    node->wins = 12345;  // the field right behind the entries
    EXPECT_EQ(expand_node(node, TREE_MIN_SHARE, TREE_MIN_RATIO),
              length > MAX_CHILDREN ? length : 0);
    EXPECT_EQ(node->child_count, MAX_CHILDREN);
    EXPECT_EQ(entry_move(*node, 34), cell_move(134));
    // An entry written past the last slot would have changed this marker.
    EXPECT_EQ(node->wins, 12345);
  }
}

// This node is made without threat lists, so the choice has to rest on the scores alone. Cell 11
// fails at 20 % of the best against a ratio of 0.7.
TEST_F(ExpandTest, ScratchNodeIgnoresThreats) {
  TreeNode* scratch = new_test_node(false);
  set_score_order(scratch->position->engine_candidates, {{10, 100}, {11, 20}});
  expand_node(scratch, 0.1f, 0.7f);
  EXPECT_EQ(scratch->child_count, 1);
  EXPECT_EQ(entry_move(*scratch, 0), cell_move(10));
  free_test_node(scratch);
}

TEST_F(ExpandTest, NoCandidateGivesNoEntry) {
  set_threat_order(node->position->engine_threats, {});
  // A count left from an earlier expansion must be replaced even when nothing is chosen. Class 0
  // on the whole board means no threat, although 0 is even.
  node->child_count = 7;
  expand_node(node, TREE_MIN_SHARE, TREE_MIN_RATIO);
  EXPECT_EQ(node->child_count, 0);
  EXPECT_EQ(node->weight_sum, 0);
}

}  // namespace
