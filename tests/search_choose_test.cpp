/*
 * Checks which cell choose_move picks from a small hand-built root, and what it returns: 0 for an
 * ordinary move, 1 when the chosen cell completes a five, -1 on a full board. The fixture sets up
 * five candidates whose best score and most visits lie in different slots, so the cell returned
 * shows which measure decided. Each test then changes visits, scores or the board before it asks.
 */
#include <gtest/gtest.h>

#include "search/choose.h"
#include "search_fixture.h"

namespace {

class ChooseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_settings.design_search = 1;  // the design's choice; GuidedChoice below
    test_geometry = make_geometry(20, 20);
    root = new_test_node();
    root->position->stone_count = 7;
    root->child_count = 5;
    // Slot i holds the move (i + 2, 3), so the x that comes back names the slot.
    for (int i = 0; i < 5; ++i) {
      root->entries[i] = {make_move_code(i + 2, 3), 100 - i, 0.2f};
      kids[i].visits = 10 + i;
      root->children[i] = &kids[i];
    }
    root->entries[3].score = 200;  // best score in slot 3; most visits in slot 4
  }
  void TearDown() override {
    // The children are members of the fixture, so they are detached before the root is freed.
    for (TreeNode*& child : root->children) child = nullptr;
    free_test_node(root);
  }
  SettingsGuard guard;
  TreeNode* root = nullptr;
  TreeNode kids[5]{};
  int x = -1, y = -1;
};

TEST_F(ChooseTest, VisitThresholdDecidesBetweenScoreAndVisits) {
  root->visits = 500;
  EXPECT_EQ(choose_move(*root, x, y), 0);
  EXPECT_EQ(x, 5);  // slot 3: best score
  root->visits = 501;
  EXPECT_EQ(choose_move(*root, x, y), 0);
  EXPECT_EQ(x, 6);  // slot 4: most visits
  EXPECT_EQ(y, 3);
}

TEST_F(ChooseTest, TiesGoToTheLowestSlot) {
  root->visits = 501;
  kids[1].visits = 14;  // equal to slot 4
  EXPECT_EQ(choose_move(*root, x, y), 0);
  EXPECT_EQ(x, 3);
  root->visits = 100;
  root->entries[1].score = 200;  // equal to slot 3
  EXPECT_EQ(choose_move(*root, x, y), 0);
  EXPECT_EQ(x, 3);
}

TEST_F(ChooseTest, SlotsWithoutNodesCountNoVisits) {
  root->visits = 501;
  for (TreeNode*& child : root->children) child = nullptr;
  EXPECT_EQ(choose_move(*root, x, y), 0);
  EXPECT_EQ(x, 2);  // slot 0
}

TEST_F(ChooseTest, FiveCompletingCellGivesOne) {
  root->position->engine_candidates.scores[board_index(5, 3)] = WIN_SCORE;
  EXPECT_EQ(choose_move(*root, x, y), 1);
  EXPECT_EQ(x, 5);
  // A score of exactly WIN_THRESHOLD does not yet count as a five.
  root->position->engine_candidates.scores[board_index(5, 3)] = WIN_THRESHOLD;
  EXPECT_EQ(choose_move(*root, x, y), 0);
}

TEST_F(ChooseTest, EmptyAndFullBoards) {
  struct Case {
    int width, height, x, y;
  };
  for (const Case c : {Case{15, 15, 7, 7}, Case{20, 20, 10, 10}, Case{5, 7, 2, 3}}) {
    root->position->geometry = make_geometry(c.width, c.height);
    root->position->stone_count = 0;
    EXPECT_EQ(choose_move(*root, x, y), 0);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    root->position->stone_count = static_cast<int16_t>(c.width * c.height);
    // Values no move can have, to show that a full board leaves x and y untouched.
    x = y = -7;
    EXPECT_EQ(choose_move(*root, x, y), -1);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -7);
  }
}

TEST_F(ChooseTest, UnexpandedRootStillAnswersAFreeCell) {
  root->child_count = 0;
  // With (0, 0) and (0, 1) taken the answer is (0, 2), so y advances before x.
  root->position->board[board_index(0, 0)] = ENGINE_STONE;
  root->position->board[board_index(0, 1)] = OPPONENT_STONE;
  EXPECT_EQ(choose_move(*root, x, y), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 2);
  root->child_count = 5;
}

}  // namespace
