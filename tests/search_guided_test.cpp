#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "eval/apply.h"
#include "game/game.h"
#include "graph_check.h"
#include "net/net.h"
#include "rules/rules.h"
#include "search/choose.h"
#include "search/driver.h"
#include "search/expand.h"
#include "search/guide.h"
#include "search_fixture.h"
#include "solver/solver.h"

namespace {

struct Stone {
  int x, y;
  CellValue side;
};

// A 20x20 root after the stones, the engine to move, expanded.
TreeNode* root_after(const std::vector<Stone>& stones) {
  test_geometry = make_geometry(20, 20);
  TreeNode* root = allocate_node(test_graph, true);
  make_empty_position(*root->position, test_geometry, test_rule, true);
  for (const Stone& stone : stones) change_cell(*root->position, stone.x, stone.y, stone.side);
  root->position->last_mover = OPPONENT_STONE;
  expand_node(root, TREE_MIN_SHARE, TREE_MIN_RATIO);
  return root;
}

constexpr CellValue E = ENGINE_STONE;
constexpr CellValue O = OPPONENT_STONE;

class GuidedSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(net_weights().loaded);
    engine_settings.design_search = 0;
    engine_settings.max_memory = 100000000;
    engine_settings.timeout_match = 1000000000;
    seed_random(7);
  }
  void TearDown() override { EXPECT_EQ(test_graph.node_count, 0); }
  SettingsGuard guard;
};

// The engine wins by fours (the search's own proof attempts and the fives below prove it): the
// root is settled as won, the search ends early, and the move played starts a proven win.
TEST_F(GuidedSearch, AProvenWinBacksUpToTheRootAndIsPlayed) {
  TreeNode* root = root_after(
      {{9, 9, O},  {8, 8, E},   {7, 9, O}, {7, 8, E},  {5, 9, O},   {5, 8, E},  {9, 8, O},
       {3, 8, E},  {4, 8, O},   {6, 9, E}, {9, 11, O}, {9, 10, E},  {4, 9, O},  {9, 6, E},
       {8, 7, O},  {10, 10, E}, {8, 9, O}, {3, 7, E},  {10, 7, O},  {11, 6, E}, {6, 8, O},
       {5, 7, E},  {4, 11, O},  {4, 7, E}, {2, 7, O},  {11, 10, E}, {8, 10, O}, {10, 12, E},
       {11, 9, O}, {10, 9, E},  {3, 6, O}});
  ASSERT_GT(root->child_count, 1);
  ASSERT_TRUE(guided_search_active());
  const int64_t iterations = run_search_iterations(test_graph, root, 20000);
  EXPECT_LT(iterations, 20000);
  EXPECT_EQ(root->solved, SOLVED_WIN);
  int x = -1, y = -1;
  choose_move(*root, x, y);
  const SolverResult win =
      solve_after_move(root->position->board, 20, 20, x, y, ENGINE_STONE, root->position->rule,
                       ProofKind::FOURS, solver_limits(20, 200000));
  EXPECT_TRUE(win.proven) << x << "," << y;
  free_test_node(root);
}

// The opponent has an open four: each block leaves it the other end, so every root move is
// settled as lost and the root with them.
TEST_F(GuidedSearch, EveryMoveLostSettlesTheRootAsLost) {
  TreeNode* root = root_after({{5, 5, O},
                               {15, 15, E},
                               {6, 5, O},
                               {15, 13, E},
                               {7, 5, O},
                               {13, 15, E},
                               {8, 5, O},
                               {3, 17, E}});
  ASSERT_EQ(root->child_count, 2);  // the two ends of the four
  const int64_t iterations = run_search_iterations(test_graph, root, 500);
  EXPECT_LT(iterations, 500);
  EXPECT_EQ(root->solved, SOLVED_LOSS);
  for (int i = 0; i < root->child_count; ++i) {
    ASSERT_NE(root->children[i], nullptr);
    EXPECT_EQ(root->children[i]->solved, SOLVED_WIN);
  }
  free_test_node(root);
}

// The network adds its likely moves to an ordinary expansion and sets every prior; entries that
// were narrowed on purpose, and a threat sequence, keep their moves and get priors only. The
// state that follows the search is back at the root after it.
TEST_F(GuidedSearch, TheNetworkWeighsEntriesAndAddsMovesOnlyToAnOrdinaryChoice) {
  TreeNode* root = root_after({{9, 9, O}, {10, 10, E}, {11, 9, O}, {8, 11, E}, {10, 8, O}});
  const int expanded = root->child_count;
  int32_t design_scores[MAX_CHILDREN];
  for (int i = 0; i < expanded; ++i) design_scores[i] = root->entries[i].score;
  guide_begin(*root);
  guide_node(root);
  EXPECT_EQ(root->guide, GUIDE_DONE);
  EXPECT_GT(root->child_count, expanded);
  double total = 0;
  int64_t weights = 0;
  for (int i = 0; i < root->child_count; ++i) {
    const ChildEntry& entry = root->entries[i];
    total += entry.prior;
    weights += entry.score;
    if (i < expanded) {
      EXPECT_EQ(entry.score, design_scores[i]);
    } else {
      // The network's own moves come from the cells within 2 of a stone.
      bool near = false;
      for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) {
          const int nx = move_x(entry.move) + dx;
          const int ny = move_y(entry.move) + dy;
          near = near || (nx >= 0 && ny >= 0 && nx < 20 && ny < 20 &&
                          root->position->board[board_index(nx, ny)] != EMPTY_CELL);
        }
      }
      EXPECT_TRUE(near) << move_x(entry.move) << "," << move_y(entry.move);
    }
    EXPECT_EQ(root->position->board[board_index(move_x(entry.move), move_y(entry.move))],
              EMPTY_CELL);
    EXPECT_GE(entry.score, 1);
    for (int j = 0; j < i; ++j) EXPECT_NE(root->entries[j].move, entry.move);
  }
  EXPECT_NEAR(total, 1.0, 1e-5);
  EXPECT_EQ(weights, root->weight_sum);

  // Narrowed entries: the same moves, new priors, and a settled result forgotten (the move it
  // rested on may be gone).
  bool keep[MAX_CHILDREN] = {true, true, true};
  root->solved = SOLVED_WIN;
  ASSERT_EQ(keep_entries(root, keep), 3);
  EXPECT_EQ(root->solved, 0);
  const float window_prior = root->entries[0].prior;
  guide_node(root);
  EXPECT_EQ(root->child_count, 3);
  EXPECT_NEAR(root->entries[0].prior + root->entries[1].prior + root->entries[2].prior, 1.0, 1e-5);
  EXPECT_NE(root->entries[0].prior, window_prior);
  free_test_node(root);

  // A four of the opponent to answer: the answer stays the only move.
  TreeNode* forced = root_after({{5, 5, O},
                                 {15, 15, E},
                                 {6, 5, O},
                                 {15, 13, E},
                                 {7, 5, O},
                                 {13, 15, E},
                                 {4, 5, E},
                                 {8, 5, O}});
  ASSERT_EQ(forced->child_count, 1);
  guide_begin(*forced);
  guide_node(forced);
  EXPECT_EQ(forced->child_count, 1);
  EXPECT_EQ(forced->entries[0].move, make_move_code(9, 5));
  EXPECT_FLOAT_EQ(forced->entries[0].prior, 1.0f);

  // After a search the network state stands at the root again.
  engine_settings.max_memory = 2055000 + 50 * 12000;
  TreeNode* searched = root_after({{9, 9, O}, {10, 10, E}, {11, 9, O}, {8, 11, E}, {10, 8, O}});
  run_search_iterations(test_graph, searched, 300);
  auto fresh = std::make_unique<NetState>();
  net_refresh(*fresh, searched->position->board, 20, 20);
  EXPECT_EQ(0, std::memcmp(guide_state().features, fresh->features, sizeof fresh->features));
  EXPECT_EQ(0, std::memcmp(guide_state().keys, fresh->keys, sizeof fresh->keys));
  EXPECT_GT(searched->visits, 0);
  free_test_node(searched);
  free_test_node(forced);
}

// Under renju the guided search plays black's side too, and no forbidden point of black's is a
// move anywhere in its graph: not among the expansion's entries, not among the network's own
// moves, not chosen.
TEST_F(GuidedSearch, UnderRenjuBlacksForbiddenPointsAreNoMoves) {
  test_rule = decode_rule(4, ENGINE_STONE);
  // The engine is black (equal stones, its move); 10,10 makes its two open threes.
  TreeNode* root = root_after({{9, 10, E},
                               {3, 3, O},
                               {8, 10, E},
                               {15, 15, O},
                               {10, 9, E},
                               {3, 16, O},
                               {10, 8, E},
                               {16, 3, O}});
  ASSERT_TRUE(is_forbidden(root->position->board, root->position->geometry, board_index(10, 10),
                           root->position->rule));
  ASSERT_TRUE(guided_search_active());
  run_search_iterations(test_graph, root, 3000);
  int black_nodes = 0;
  for (const TreeNode* node : graph_nodes(root)) {
    if (node->guide != GUIDE_DONE) continue;  // its entries are the expansion's alone
    const Position& position = *node->position;
    if (other_side(position.last_mover) == ENGINE_STONE) {
      ++black_nodes;
      for (int i = 0; i < node->child_count; ++i) {
        const uint32_t move = node->entries[i].move;
        EXPECT_FALSE(is_forbidden(position.board, position.geometry,
                                  board_index(move_x(move), move_y(move)), position.rule))
            << move_x(move) << "," << move_y(move) << " after " << position.stone_count;
      }
    }
  }
  EXPECT_GT(black_nodes, 10);
  int x = -1, y = -1;
  choose_move(*root, x, y);
  EXPECT_FALSE(x == 10 && y == 10);
  free_test_node(root);
}

// The state reads as a fresh one of the descent's position, whichever descent came before it:
// one that shares the first move, one that shares none, one that ends above the last, the root.
TEST_F(GuidedSearch, TheNetworkStateFollowsEachDescentWhateverTheLastOne) {
  TreeNode* root = root_after({{9, 9, O}, {10, 10, E}, {11, 9, O}, {8, 11, E}, {10, 8, O}});
  ASSERT_GE(root->child_count, 2);
  guide_begin(*root);
  for (int slot = 0; slot < 2; ++slot) {
    ASSERT_TRUE(make_child(test_graph, root, slot, true));
    TreeNode* child = root->children[slot];
    ASSERT_GE(child->child_count, 2);
    for (int below = 0; below < 2; ++below) ASSERT_TRUE(make_child(test_graph, child, below, true));
  }
  // (root slot, child slot), -1: the descent stops at the child; (-1, -1): the root.
  const std::pair<int, int> descents[] = {{0, 0}, {0, 1},   {1, 1}, {1, -1},
                                          {0, 1}, {-1, -1}, {1, 0}};
  auto fresh = std::make_unique<NetState>();
  for (const auto& [first, second] : descents) {
    const TreeNode* at = root;
    if (first >= 0) {
      guide_descend(*root, first);
      at = root->children[first];
      if (second >= 0) {
        guide_descend(*at, second);
        at = at->children[second];
      }
    }
    net_refresh(*fresh, at->position->board, 20, 20);
    EXPECT_EQ(0, std::memcmp(guide_state().features, fresh->features, sizeof fresh->features))
        << first << " " << second;
    EXPECT_EQ(0, std::memcmp(guide_state().active_sum, fresh->active_sum, sizeof fresh->active_sum))
        << first << " " << second;
    guide_return();
  }
  guide_end();
  net_refresh(*fresh, root->position->board, 20, 20);
  EXPECT_EQ(0, std::memcmp(guide_state().keys, fresh->keys, sizeof fresh->keys));
  free_test_node(root);
}

// With the node limit reached the search goes on within it: it runs every iteration asked for,
// makes no node past the limit and counts each iteration once at the root, and each iteration
// still goes down one of the root's moves (along the moves that have nodes) rather than valuing
// the root again and again at a move that has none.
TEST_F(GuidedSearch, AtTheNodeLimitTheSearchGoesOnWithinIt) {
  engine_settings.max_memory = 2055000 + 50 * 12000;  // a node limit of 50
  TreeNode* root = root_after({{9, 9, O}, {10, 10, E}, {11, 9, O}, {8, 11, E}, {10, 8, O}});
  const int64_t iterations = run_search_iterations(test_graph, root, 5000);
  EXPECT_EQ(iterations, 5000);
  // The limit counts memory: lean leaves let more than 50 nodes into the room of 50 whole ones,
  // and a new node is made only while the graph is below it.
  EXPECT_GT(test_graph.node_count, 50);
  EXPECT_GT(test_graph.lean_count, 0);
  EXPECT_LE(graph_bytes(test_graph), 51 * NODE_RECORD_BYTES);
  EXPECT_EQ(graph_fault(test_graph, root), "");
  EXPECT_EQ(root->visits, iterations);
  int64_t through_moves = 0;
  for (int i = 0; i < root->child_count; ++i) {
    if (root->children[i] != nullptr) through_moves += root->children[i]->visits;
  }
  EXPECT_GE(through_moves, iterations);
  free_test_node(root);
}

// INFO design_search 1 gives the design's search: whole results only, no settled nodes, the
// window scores' priors.
TEST_F(GuidedSearch, TheDesignKeyPlaysTheDesignsSearch) {
  engine_settings.design_search = 1;
  EXPECT_FALSE(guided_search_active());
  TreeNode* root = root_after({{9, 9, O}, {10, 10, E}, {11, 9, O}, {8, 11, E}, {10, 8, O}});
  const int expanded = root->child_count;
  float priors[MAX_CHILDREN];
  for (int i = 0; i < expanded; ++i) priors[i] = root->entries[i].prior;
  run_search_iterations(test_graph, root, 200);
  EXPECT_EQ(root->child_count, expanded);
  for (int i = 0; i < expanded; ++i) EXPECT_EQ(root->entries[i].prior, priors[i]);
  EXPECT_EQ(root->result_sum, 0.0);
  EXPECT_EQ(root->guide, GUIDE_NONE);
  free_test_node(root);
}

}  // namespace
