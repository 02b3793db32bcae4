/*
 * Checks how make_child grows the search graph, where one position reached by several move orders
 * is one node with several parents. The paths start from a root holding one opponent stone, so the
 * engine moves first and the sides alternate. The shared test_graph keeps a node count and a map
 * keyed by the signature of the engine's candidates, which different boards may share. graph_fault
 * returning an empty string means the links, count and map agree. Two further tests build nodes by
 * hand to check unlinking and unmapping alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graph_check.h"
#include "search/expand.h"
#include "search_fixture.h"

namespace {

// Each test gets its own root, and TearDown doubles as a leak check: once the root is released, a
// node still counted or mapped fails the test.
class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // On 19x19 the stone at (9,9) is the exact centre, so the root is unchanged by x -> 18 - x,
    // which the mirror test depends on.
    test_geometry = make_geometry(19, 19);
    root = new_position({{9, 9, OPPONENT_STONE}});
    expand_node(root, TREE_MIN_SHARE, TREE_MIN_RATIO);
  }
  void TearDown() override {
    // A test that releases the root itself must set it to null, or it would be freed twice here.
    if (root != nullptr) free_test_node(root);
    EXPECT_EQ(test_graph.node_count, 0);
    EXPECT_TRUE(test_graph.map.empty());
  }
  size_t entries_under(int32_t key) const { return test_graph.map.count(key); }

  // As a member it is constructed before SetUp changes test_geometry and destroyed after TearDown
  // has run.
  SettingsGuard guard;
  TreeNode* root = nullptr;
};

TEST_F(NodeTest, NewChildIsThePositionAfterTheMoveExpandedAndMapped) {
  const int32_t nodes = test_graph.node_count;
  const int slot = slot_for_move(root, 8, 9);
  ASSERT_TRUE(make_child(test_graph, root, slot, false));
  TreeNode* child = root->children[slot];
  EXPECT_EQ(test_graph.node_count, nodes + 1);
  EXPECT_EQ(child->position->last_mover, ENGINE_STONE);
  EXPECT_EQ(child->position->stone_count, 2);
  EXPECT_EQ(child->position->board[board_index(8, 9)], ENGINE_STONE);
  EXPECT_EQ(child->parent_count, 1);
  EXPECT_EQ(child->parents[0], root);
  EXPECT_EQ(child->visits, 0);
  EXPECT_EQ(child->win_rate, 1.0f);
  EXPECT_TRUE(child->position->has_threat_lists);
  EXPECT_GT(child->child_count, 0);  // expanded before anything can reach it
  // The copy was re-evaluated: it matches a position built from scratch.
  TreeNode* fresh = new_position({{9, 9, OPPONENT_STONE}, {8, 9, ENGINE_STONE}});
  EXPECT_EQ(child->position->engine_candidates.signature,
            fresh->position->engine_candidates.signature);
  EXPECT_EQ(child->position->opponent_candidates.signature,
            fresh->position->opponent_candidates.signature);
  // Equal signatures do not prove equal boards, so scores and threat classes are compared cell by
  // cell as well.
  for (int x = 0; x < test_geometry.width; ++x) {
    for (int y = 0; y < test_geometry.height; ++y) {
      const int i = board_index(x, y);
      ASSERT_EQ(child->position->engine_candidates.scores[i],
                fresh->position->engine_candidates.scores[i]);
      ASSERT_EQ(child->position->opponent_threats.classes[i],
                fresh->position->opponent_threats.classes[i]);
    }
  }
  free_test_node(fresh);
  EXPECT_EQ(test_graph.map.count(child->position->engine_candidates.signature), 1u);
  EXPECT_EQ(graph_fault(test_graph, root), "");
}

TEST_F(NodeTest, TwoMoveOrdersShareOneNode) {
  TreeNode* first = play_path(root, {{8, 9}, {9, 6}, {10, 12}});
  TreeNode* via = play_path(root, {{10, 12}, {9, 6}});
  // Counted once via exists, so that only the last step is measured.
  const int32_t nodes = test_graph.node_count;
  TreeNode* second = play_path(via, {{8, 9}});
  EXPECT_EQ(second, first);
  EXPECT_EQ(test_graph.node_count,
            nodes);  // the copy made for the lookup is counted and discounted
  EXPECT_EQ(first->parent_count, 2);
  EXPECT_EQ(first->parents[1], via);
  EXPECT_EQ(graph_fault(test_graph, root), "");
}

TEST_F(NodeTest, EqualSignaturesOfDifferentBoardsStayApartOldestFirst) {
  // Mirror images (x -> 18 - x) of a symmetric root score alike, so they share a signature.
  TreeNode* mirror = play_path(root, {{11, 9}, {9, 6}, {10, 12}});
  // Each x is 18 minus the mirror's: 11 becomes 7, 10 becomes 8 and 9 stays.
  TreeNode* original = play_path(root, {{7, 9}, {9, 6}, {8, 12}});
  const int32_t key = original->position->engine_candidates.signature;
  ASSERT_EQ(mirror->position->engine_candidates.signature, key);
  ASSERT_NE(mirror, original);
  ASSERT_EQ(entries_under(key), 2u);
  // lower_bound gives the first of the equal keys and std::next the second, so this pins the order
  // of insertion.
  auto it = test_graph.map.lower_bound(key);
  EXPECT_EQ(it->second, mirror);
  EXPECT_EQ(std::next(it)->second, original);
  // Reaching the second position again passes the older, different board first.
  TreeNode* again = play_path(root, {{8, 12}, {9, 6}, {7, 9}});
  EXPECT_EQ(again, original);
  EXPECT_EQ(original->parent_count, 2);
  EXPECT_EQ(mirror->parent_count, 1);
  EXPECT_EQ(graph_fault(test_graph, root), "");
}

TEST_F(NodeTest, RefusalKeepsTheFirstEntryAndLetsGoOfTheHiddenNodes) {
  // ab's entries: slot 0 refused (score 1), slot 1 a child shared with another parent, slot 2 a
  // child with a subtree of its own.
  TreeNode* ab = play_path(root, {{8, 9}, {9, 6}});
  // Emptying the list makes slot_for_move hand out slots 0, 1 and 2 in the order of the moves
  // below, which the count of 3 confirms.
  ab->child_count = 0;
  ab->entries[slot_for_move(ab, 2, 2)].score = 1;
  TreeNode* shared = play_path(ab, {{10, 12}});
  TreeNode* kept_parent = play_path(root, {{10, 12}, {9, 6}});
  ASSERT_EQ(play_path(kept_parent, {{8, 9}}), shared);
  play_path(ab, {{12, 12}, {13, 13}});
  ASSERT_EQ(ab->child_count, 3);
  ASSERT_EQ(graph_fault(test_graph, root), "");

  const int32_t nodes = test_graph.node_count;
  const size_t mapped = test_graph.map.size();
  // Refusing slot 0 cuts the list to that one entry. Slots 1 and 2 then lie beyond child_count,
  // where a walk over the children no longer reaches them, so their nodes must be let go in the
  // same call.
  EXPECT_FALSE(make_child(test_graph, ab, 0, false));
  EXPECT_EQ(ab->child_count, 1);
  EXPECT_EQ(ab->children[0], nullptr);
  EXPECT_EQ(shared->parent_count, 1);  // detached, alive below its other parent
  EXPECT_EQ(shared->parents[0], kept_parent);
  EXPECT_EQ(test_graph.node_count, nodes - 2);  // the own child and its child were released
  EXPECT_EQ(test_graph.map.size(), mapped - 2);
  EXPECT_EQ(graph_fault(test_graph, root), "");
}

TEST_F(NodeTest, RefusedScoresAndForce) {
  struct Case {
    int32_t score;
    bool refused;
  };
  // The refused samples lie at or above WIN_SCORE and at or below 1; WIN_THRESHOLD and 2 show a
  // high and a low score that still pass.
  const Case cases[] = {{WIN_SCORE, true}, {WIN_SCORE + 5, true},  {1, true},
                        {-3, true},        {WIN_THRESHOLD, false}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    const int slot = slot_for_move(root, 3, 3);
    root->entries[slot].score = c.score;
    const int32_t nodes = test_graph.node_count;
    EXPECT_EQ(make_child(test_graph, root, slot, false), !c.refused);
    if (c.refused) {
      // The refusal shortens the list to one entry whatever the slot, so the count is raised past
      // slot again before the forced call.
      EXPECT_EQ(root->child_count, 1);
      EXPECT_EQ(root->children[slot], nullptr);
      EXPECT_EQ(test_graph.node_count, nodes);
      // The same entry with force becomes a node.
      root->child_count = static_cast<int8_t>(slot + 1);
      EXPECT_TRUE(make_child(test_graph, root, slot, true));
    }
    ASSERT_NE(root->children[slot], nullptr);
    EXPECT_EQ(graph_fault(test_graph, root), "");
    // Every case needs a new root, because this one now has a child and possibly a shortened list.
    // TearDown releases the last one.
    free_test_node(root);
    root = new_position({{9, 9, OPPONENT_STONE}});
    expand_node(root, TREE_MIN_SHARE, TREE_MIN_RATIO);
  }
}

TEST_F(NodeTest, NinthParentGetsItsOwnNodeAndTheNextLookupTakesIt) {
  // The engine's ten stones (x odd, y 3) and the opponent's nine (x odd, y 15); each parent of
  // the final position lacks one engine stone, which it plays last.
  std::vector<std::pair<int, int>> engine, opponent;
  // A row of odd x holds only nine stones, 1 to 17, so the tenth (i = 9) goes to (1,5).
  for (int i = 0; i < 10; ++i) engine.push_back({1 + 2 * (i % 9), i < 9 ? 3 : 5});
  for (int i = 0; i < 9; ++i) opponent.push_back({1 + 2 * i, 15});
  // Interleaves nine engine stones with the nine opponent stones, then plays the one held back: 19
  // moves, the engine first and last. With last = 0 the path starts (3,3), (1,15), (5,3) and ends
  // with (1,3).
  auto path_ending_with = [&](int last) {
    std::vector<std::pair<int, int>> moves;
    int o = 0;
    for (int e = 0; e < 10; ++e) {
      if (e == last) continue;
      moves.push_back(engine[e]);
      moves.push_back(opponent[o++]);
    }
    moves.push_back(engine[last]);
    return moves;
  };
  TreeNode* target = play_path(root, path_ending_with(0));
  // Together with last = 0 this gives eight different parents, which fills target.
  for (int last = 1; last < 8; ++last) ASSERT_EQ(play_path(root, path_ending_with(last)), target);
  ASSERT_EQ(target->parent_count, MAX_PARENTS);
  ASSERT_EQ(graph_fault(test_graph, root), "");

  // target has no place for another parent, so the equal board gets a second node under the same
  // signature. The lookup after that must pass target and join ninth, which has room.
  TreeNode* ninth = play_path(root, path_ending_with(8));
  EXPECT_NE(ninth, target);
  EXPECT_TRUE(boards_equal(*ninth->position, *target->position));
  EXPECT_EQ(target->parent_count, MAX_PARENTS);
  EXPECT_EQ(ninth->parent_count, 1);
  EXPECT_EQ(entries_under(target->position->engine_candidates.signature), 2u);
  EXPECT_EQ(graph_fault(test_graph, root), "");

  EXPECT_EQ(play_path(root, path_ending_with(9)), ninth);
  EXPECT_EQ(ninth->parent_count, 2);
  EXPECT_EQ(graph_fault(test_graph, root), "");
}

TEST_F(NodeTest, ReleasingASubtreeFreesWhatHangsOnlyBelowIt) {
  TreeNode* a = play_path(root, {{8, 9}});
  TreeNode* shared = play_path(a, {{9, 6}, {10, 12}});
  TreeNode* other = play_path(root, {{10, 12}, {9, 6}});
  ASSERT_EQ(play_path(other, {{8, 9}}), shared);
  play_path(a, {{4, 4}, {5, 5}});
  play_path(shared, {{2, 2}});
  // a with its own descendants: a, a+(9,6), a+(4,4), a+(4,4)+(5,5).
  const int32_t nodes = test_graph.node_count;
  // root is freed later, so its pointer to a is cleared first; otherwise that release would reach
  // a freed node.
  for (int i = 0; i < root->child_count; ++i) {
    if (root->children[i] == a) root->children[i] = nullptr;
  }
  free_test_node(a);
  EXPECT_EQ(test_graph.node_count, nodes - 4);
  EXPECT_EQ(shared->parent_count, 1);
  EXPECT_EQ(shared->parents[0], other);
  EXPECT_EQ(graph_fault(test_graph, root), "");
  free_test_node(root);
  root = nullptr;
}

TEST(NodeLinks, DetachMovesTheLastParentIntoTheFreedPlace) {
  SettingsGuard guard;
  test_geometry = make_geometry(20, 20);
  TreeNode* x = new_test_node();
  TreeNode y{}, z{};
  TreeNode* child = new_test_node();
  x->child_count = 1;
  x->children[0] = child;
  child->parents[0] = x;
  child->parents[1] = &y;
  child->parents[2] = &z;
  child->parent_count = 3;
  // Removing x from {x, &y, &z} moves the last parent to index 0 and clears its old place, giving
  // {&z, &y, null}. The order of parents is therefore not kept.
  free_test_node(x);
  EXPECT_EQ(child->parent_count, 2);
  EXPECT_EQ(child->parents[0], &z);
  EXPECT_EQ(child->parents[1], &y);
  EXPECT_EQ(child->parents[2], nullptr);
  free_test_node(child);
  EXPECT_EQ(test_graph.node_count, 0);
}

TEST(NodeLinks, UnmapErasesOnlyTheNodesOwnEntry) {
  SettingsGuard guard;
  test_geometry = make_geometry(20, 20);
  TreeNode* first = new_test_node();
  TreeNode* second = new_test_node();
  first->position->engine_candidates.signature = second->position->engine_candidates.signature =
      4242;
  test_graph.map.emplace(4242, first);
  test_graph.map.emplace(4242, second);
  // Both nodes sit under 4242, so the entry has to be matched by node; erasing by key alone would
  // drop first too.
  unmap_node(test_graph, second);
  ASSERT_EQ(test_graph.map.count(4242), 1u);
  EXPECT_EQ(test_graph.map.find(4242)->second, first);
  unmap_node(test_graph, second);  // no entry: nothing happens
  EXPECT_EQ(test_graph.map.size(), 1u);
  // first is still mapped, so its release must remove the entry for the map to end empty.
  free_test_node(first);
  free_test_node(second);
  EXPECT_TRUE(test_graph.map.empty());
}

}  // namespace
