/*
 * Runs real searches on evaluated positions and checks the graphs they leave behind. A randomized
 * test mixes searches with root moves, take-backs and blocked cells, and looks for broken links,
 * sizes and evaluations between the steps. The other tests fix a position and count nodes, visits
 * and playouts to pin down where a search ends, what a seed reproduces, how full boards and proven
 * nodes are treated and how long a playout lasts. The playout counters run on across searches, so
 * the tests compare differences.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <vector>

#include "eval/check.h"
#include "game/game.h"
#include "graph_check.h"
#include "search/driver.h"
#include "search/expand.h"
#include "search/playout.h"
#include "search_fixture.h"
#include "solver/solver.h"

namespace {

// Changes one cell of the root, with EMPTY_CELL taking a stone back, and makes the node a fresh
// root. The order matters: the node leaves the map before its position changes, the children go
// because they continue the old board, and the entries are chosen last, from the new scores.
void change_root(SearchGraph& graph, TreeNode* root, int x, int y, CellValue value) {
  unmap_node(graph, root);
  change_cell(*root->position, x, y, value);
  drop_children(graph, root);
  expand_node(root, TREE_MIN_SHARE, TREE_MIN_RATIO);
}

// Random position of the current size: alternating stones on random empty cells, none of them
// completing five, now and then a blocked cell.
TreeNode* random_position(SearchGraph& graph, std::mt19937& rng, int stones) {
  TreeNode* root = new_position({}, graph);
  CellValue side = rng() % 2 ? ENGINE_STONE : OPPONENT_STONE;
  // The tries are bounded because a crowded board can keep offering taken or winning cells; the
  // position may then hold fewer stones than asked for.
  for (int placed = 0, tries = 0; placed < stones && tries < 1000; ++tries) {
    const int x = static_cast<int>(rng() % test_geometry.width);
    const int y = static_cast<int>(rng() % test_geometry.height);
    if (root->position->board[board_index(x, y)] != EMPTY_CELL) continue;
    const CandidateList& own = side == ENGINE_STONE ? root->position->engine_candidates
                                                    : root->position->opponent_candidates;
    // The mover's score of an empty cell tells beforehand whether a stone there would make five.
    if (own.scores[board_index(x, y)] > WIN_THRESHOLD) continue;
    const CellValue value = rng() % 12 == 0 ? BLOCKED_CELL : side;
    change_cell(*root->position, x, y, value);
    // A blocked cell uses up a place but no turn, so the colours keep alternating.
    if (value != BLOCKED_CELL) side = other_side(side);
    ++placed;
  }
  expand_node(root, TREE_MIN_SHARE, TREE_MIN_RATIO);
  return root;
}

// Walks down from root with an explicit stack and returns the first fault, or an empty string. It
// needs no set of visited nodes: each move fills a cell, so the walk cannot loop, and a node with
// two parents is merely checked twice.
std::string evaluation_fault(const TreeNode* root) {
  std::vector<const TreeNode*> stack{root};
  while (!stack.empty()) {
    const TreeNode* node = stack.back();
    stack.pop_back();
    // A lean node keeps no position; graph_fault checks it against its rebuilt one.
    if (node->position == nullptr) continue;
    const std::string fault = check_evaluation(*node->position);
    if (!fault.empty()) return fault;
    for (int i = 0; i < node->child_count; ++i) {
      if (node->children[i] != nullptr) stack.push_back(node->children[i]);
    }
  }
  return "";
}

TEST(SearchGraph, InvariantsHoldThroughSearchesAndRootChanges) {
  SettingsGuard guard;
  engine_settings.timeout_match = 1000000000;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    test_geometry.width = 6 + static_cast<int>(rng() % 15);
    test_geometry.height = rng() % 3 == 0 ? test_geometry.width : 6 + static_cast<int>(rng() % 15);
    seed_random(seed);
    Game game;
    SearchGraph& graph = game.graph;
    game.root = random_position(graph, rng, 2 + static_cast<int>(rng() % 30));
    ASSERT_EQ(graph_fault(graph, game.root), "");
    for (int step = 0; step < 8; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      TreeNode* root = game.root;
      const int limit = 1 + static_cast<int>(rng() % 150);
      // Inverts the node limit formula (max_memory - 2055000) / 12000, so the setting allows
      // exactly limit nodes. The limit is drawn anew for each step and may be less than the graph
      // already holds, which is why bytes_before is the other bound below.
      engine_settings.max_memory = 2055000 + limit * 12000;
      const int64_t bytes_before = graph_bytes(graph);
      run_search_iterations(graph, root, 1 + rng() % 400);
      ASSERT_EQ(graph_fault(graph, root), "");
      // A node is made only below the limit, and takes at most one whole node's room.
      ASSERT_LE(graph_bytes(graph), std::max(bytes_before, (limit + 1) * NODE_RECORD_BYTES));
      if (step % 4 == 3) {
        ASSERT_EQ(evaluation_fault(root), "");
      }

      const int action = static_cast<int>(rng() % 10);
      if (root->position->stone_count >= test_geometry.width * test_geometry.height - 1) break;
      // Six draws in ten follow an entry of the root, if it has one. That makes another node the
      // root, so the check after this block goes through game.root and not through the local
      // pointer.
      if (action < 6 && root->child_count > 0) {
        advance_root(game, static_cast<int>(rng() % root->child_count));
        release_retired_root(game);
      } else {
        // A stone that may or may not be one of the entries, or a take-back.
        const int x = static_cast<int>(rng() % test_geometry.width);
        const int y = static_cast<int>(rng() % test_geometry.height);
        const CellValue cell = root->position->board[board_index(x, y)];
        // A taken cell is emptied whatever the action; an empty one is blocked on action 9 and
        // otherwise gets a stone of the side to move.
        change_root(graph, root, x, y,
                    cell != EMPTY_CELL ? EMPTY_CELL
                    : action == 9      ? BLOCKED_CELL
                                       : other_side(root->position->last_mover));
      }
      ASSERT_EQ(graph_fault(graph, game.root), "");
    }
    release_game(game);
    ASSERT_EQ(graph.node_count, 0);
    ASSERT_TRUE(graph.map.empty());
  }
}

// The tests share one position of five stones with the engine to move and room for 3000 nodes. A
// test may free root and call SetUp again to start afresh, but root must be live at the end,
// because TearDown frees it.
class SearchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    test_geometry = make_geometry(20, 20);
    engine_settings.timeout_match = 1000000000;
    engine_settings.max_memory = 2055000 + 3000 * 12000;
    root = new_position({{9, 9, OPPONENT_STONE},
                         {10, 10, ENGINE_STONE},
                         {10, 9, OPPONENT_STONE},
                         {8, 9, ENGINE_STONE},
                         {11, 8, OPPONENT_STONE}});
    expand_node(root, TREE_MIN_SHARE, TREE_MIN_RATIO);
  }
  void TearDown() override {
    free_test_node(root);
    EXPECT_EQ(test_graph.node_count, 0);
    EXPECT_TRUE(test_graph.map.empty());
  }
  // -1 marks a slot without a node, so two runs compare equal only if they also made the same
  // children.
  std::vector<int32_t> root_visits() const {
    std::vector<int32_t> visits;
    for (int i = 0; i < root->child_count; ++i) {
      visits.push_back(root->children[i] != nullptr ? root->children[i]->visits : -1);
    }
    return visits;
  }
  SettingsGuard guard;
  TreeNode* root = nullptr;
};

// max_node caps the nodes one search makes, and the search ends there; without it the same
// iterations run to their count.
TEST_F(SearchRun, MaxNodeEndsTheSearchAtItsNodes) {
  for (const int32_t max_node : {7, 40}) {
    SCOPED_TRACE(max_node);
    engine_settings.max_node = max_node;
    // The second pass goes on with the graph of the first, so the cap has to hold for the nodes
    // this search adds and not for the total.
    const int32_t nodes = test_graph.node_count;
    EXPECT_LT(run_search_iterations(test_graph, root, 2000), 2000);
    EXPECT_EQ(test_graph.node_count - nodes, max_node);
  }
  engine_settings.max_node = 0;
  EXPECT_EQ(run_search_iterations(test_graph, root, 300), 300);
}

// The design's search: its playouts draw from the seeded generator.
TEST_F(SearchRun, FixedIterationsAreReproducibleForASeed) {
  engine_settings.design_search = 1;
  ASSERT_GT(root->child_count, 1);
  seed_random(5);
  EXPECT_EQ(run_search_iterations(test_graph, root, 3000), 3000);
  EXPECT_EQ(graph_fault(test_graph, root), "");
  const std::vector<int32_t> first = root_visits();
  const int32_t nodes = test_graph.node_count;
  const int32_t root_visits_total = root->visits;
  EXPECT_GE(root_visits_total, 3000);  // transpositions count more than once
  free_test_node(root);
  SetUp();
  seed_random(5);
  run_search_iterations(test_graph, root, 3000);
  EXPECT_EQ(root_visits(), first);
  EXPECT_EQ(test_graph.node_count, nodes);
  EXPECT_EQ(root->visits, root_visits_total);
  free_test_node(root);
  SetUp();
  // Without this third run, a search that ignored the seed would pass as well.
  seed_random(6);
  run_search_iterations(test_graph, root, 3000);
  EXPECT_NE(root_visits(), first);
}

TEST_F(SearchRun, WithoutNodesEveryIterationPlaysOutFromTheRoot) {
  engine_settings.design_search = 1;
  engine_settings.max_memory = 1;  // node_limit 0
  const int32_t nodes = test_graph.node_count;
  const uint64_t playouts = playout_count;
  EXPECT_EQ(run_search_iterations(test_graph, root, 200), 200);
  EXPECT_EQ(test_graph.node_count, nodes);
  EXPECT_TRUE(test_graph.map.empty());
  // No child can be made, so no transposition counts a result twice, and visits, playouts and
  // iterations agree exactly.
  EXPECT_EQ(root->visits, 200);
  EXPECT_EQ(root->wins + root->losses > 0, true);
  EXPECT_EQ(playout_count - playouts, 200u);
  for (int i = 0; i < root->child_count; ++i) EXPECT_EQ(root->children[i], nullptr);
}

TEST_F(SearchRun, StopFlagAndClockEndTheSearch) {
  // A flag set beforehand must stop the search before its first iteration. Once it is cleared, the
  // clock has to end the search.
  std::atomic<int32_t> stop{1};
  run_turn_search(root, {.stop = &stop});
  EXPECT_EQ(root->visits, 0);
  stop = 0;
  engine_settings.timeout_turn = 230;  // 30 ms
  run_turn_search(root, {.stop = &stop});
  EXPECT_GT(root->visits, 0);
  EXPECT_EQ(graph_fault(test_graph, root), "");
}

TEST(SearchEnds, FullBoardNodeIsAnUndecidedEndOfTheDescent) {
  SettingsGuard guard;
  test_geometry = make_geometry(5, 5);
  engine_settings.max_memory = 2055000 + 100 * 12000;
  engine_settings.timeout_match = 1000000000;
  std::vector<Stone> blocked;
  // Leaves (0, 0) and (1, 0) free, so the game is two moves long. The two orders of play give the
  // cells to different sides and so end in two different full boards.
  for (int k = 2; k < 25; ++k) blocked.push_back({k % 5, k / 5, BLOCKED_CELL});
  TreeNode* root = new_position(blocked);
  expand_node(root, TREE_MIN_SHARE, TREE_MIN_RATIO);
  ASSERT_EQ(root->child_count, 2);
  ASSERT_GE(root->entries[1].score, 2);
  seed_random(1);
  // Reaching a full board ends one descent with a result, not the search, so all 60 iterations
  // run.
  EXPECT_EQ(run_search_iterations(test_graph, root, 60), 60);
  EXPECT_EQ(graph_fault(test_graph, root), "");
  // Each root move leads to a node with one move left, then to the full board.
  int full_board_visits = 0;
  for (int i = 0; i < 2; ++i) {
    const TreeNode* child = root->children[i];
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->child_count, 1);
    const TreeNode* full = child->children[0];
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->child_count, 0);
    EXPECT_EQ(select_child(*full), -1);
    full_board_visits += full->visits;
  }
  EXPECT_GT(full_board_visits, 0);
  EXPECT_EQ(root->wins + root->losses, 0);  // nobody can win here
  free_test_node(root);
  EXPECT_EQ(test_graph.node_count, 0);
}

int made_children(const TreeNode& node) {
  int made = 0;
  for (int i = 0; i < node.child_count; ++i) made += node.children[i] != nullptr ? 1 : 0;
  return made;
}

// The opponent's two open threes meet at (5, 8), and the engine, to move, cannot stop every four.
// Nodes where the side to move wins by fours or threats are marked: a larger proof attempt agrees
// with each mark, a marked node gets no node below it afterwards, and with the solver off nothing
// is marked. The design's search: the guided one stops once the root is settled.
TEST(SearchProofs, ProvenNodesAreMarkedAndNotSearchedBelow) {
  SettingsGuard guard;
  engine_settings.design_search = 1;
  test_geometry = make_geometry(15, 15);
  engine_settings.max_memory = 2055000 + 5000 * 12000;
  engine_settings.timeout_match = 1000000000;
  // The stones alternate and the last is the opponent's, so the engine is to move. The opponent
  // holds column 5 in rows 5 to 7 and row 8 in columns 6 to 8.
  const std::vector<Stone> stones = {
      {10, 12, ENGINE_STONE}, {5, 5, OPPONENT_STONE}, {12, 10, ENGINE_STONE},
      {5, 6, OPPONENT_STONE}, {3, 11, ENGINE_STONE},  {5, 7, OPPONENT_STONE},
      {11, 3, ENGINE_STONE},  {6, 8, OPPONENT_STONE}, {13, 13, ENGINE_STONE},
      {7, 8, OPPONENT_STONE}, {1, 1, ENGINE_STONE},   {8, 8, OPPONENT_STONE}};
  for (const int mode : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "threat_solver " << mode);
    engine_settings.threat_solver = mode;
    TreeNode* root = new_position(stones);
    expand_node(root, TREE_MIN_SHARE, TREE_MIN_RATIO);
    seed_random(3);
    run_search_iterations(test_graph, root, 1500);
    std::vector<std::pair<TreeNode*, int>> marked;  // with its children at the mark's check
    int32_t marked_visits = 0;
    int won_by_threats = 0;
    for (TreeNode* node : graph_nodes(root)) {
      if (node->proof != PROOF_WIN) continue;
      // A node may have got children before it was marked, so their number is kept for comparison
      // instead of being expected to be 0.
      marked.push_back({node, made_children(*node)});
      marked_visits += node->visits;
      const CellValue mover = other_side(node->position->last_mover);
      const auto proven = [&](ProofKind kind, int depth) {
        return solve_threats(node->position->board, node->position->geometry.width,
                             node->position->geometry.height, mover, node->position->rule, kind,
                             solver_limits(depth, 1000000))
            .proven;
      };
      // Threats are tried just where fours prove nothing, so won_by_threats separates the two
      // kinds of proof.
      const bool by_fours = proven(ProofKind::FOURS, 40);
      EXPECT_TRUE(by_fours || proven(ProofKind::THREATS, 10));
      won_by_threats += by_fours ? 0 : 1;
    }
    if (mode == 0) {
      EXPECT_TRUE(marked.empty());
    } else {
      ASSERT_FALSE(marked.empty());
      // Both kinds of attempt marked a node here.
      EXPECT_GT(won_by_threats, 0);
      EXPECT_LT(won_by_threats, static_cast<int>(marked.size()));
      run_search_iterations(test_graph, root, 1500);
      int32_t visits_after = 0;
      for (const auto& [node, children] : marked) {
        EXPECT_EQ(made_children(*node), children);
        visits_after += node->visits;
      }
      // Marked nodes still collect visits. Without this check, a search that simply stayed away
      // from them would also leave their children unchanged.
      EXPECT_GT(visits_after, marked_visits);
    }
    EXPECT_EQ(graph_fault(test_graph, root), "");
    free_test_node(root);
  }
  EXPECT_EQ(test_graph.node_count, 0);
}

TEST(PlayoutRun, EveryMoveDrawsOneNumberAndFiftyIsTheEnd) {
  SettingsGuard guard;
  test_geometry = make_geometry(20, 20);
  TreeNode* leaf = new_position({{9, 9, OPPONENT_STONE}, {10, 10, ENGINE_STONE}});
  int capped = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    seed_random(seed);
    const uint64_t stones = playout_stones;
    const int32_t nodes = test_graph.node_count;
    const int result = playout(test_graph, leaf);
    const uint64_t moves = playout_stones - stones;
    // Count the generator's steps from the seed to its present state.
    uint32_t state = seed;
    uint64_t draws = 0;
    // The count starts from the seed as the generator's first state and repeats its 32-bit step.
    // The multiplier is 1 above a multiple of 4 and the increment is odd, so the period is the
    // full 2^32 and the first match gives the true count. The bound ends the loop when there is no
    // match.
    while (state != random_state && draws <= 60) {
      state = state * 367413989u + 174680251u;
      ++draws;
    }
    ASSERT_EQ(draws, moves) << "seed " << seed;
    ASSERT_LE(moves, 50u);
    ASSERT_GE(moves, 1u);
    EXPECT_EQ(test_graph.node_count, nodes);
    // A five on the 50th move would also make 50 moves, so the draw is what marks a playout cut
    // off by the cap. At least one of the 300 seeds must get that far.
    if (moves == 50 && result == RESULT_DRAW) ++capped;
  }
  EXPECT_GT(capped, 0);
  free_test_node(leaf);
}

TEST(PlayoutRun, FullBoardEndsTheContinuation) {
  SettingsGuard guard;
  test_geometry = make_geometry(5, 5);
  std::vector<Stone> blocked;
  // Three cells stay free and no five fits in them, so the playout must end in a draw after 3
  // moves, well before the cap of 50.
  for (int k = 3; k < 25; ++k) blocked.push_back({k % 5, k / 5, BLOCKED_CELL});
  TreeNode* leaf = new_position(blocked);
  seed_random(3);
  const uint64_t stones = playout_stones;
  EXPECT_EQ(playout(test_graph, leaf), RESULT_DRAW);
  EXPECT_EQ(playout_stones - stones, 3u);
  free_test_node(leaf);
}

}  // namespace
