// The guided search's lean graph, its walked position and the search on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "eval/apply.h"
#include "net/net.h"
#include "position/position.h"
#include "position/threat_view.h"
#include "search/lean_graph.h"
#include "search/lean_search.h"
#include "search/walk.h"
#include "search_fixture.h"

namespace {

struct Stone {
  int x;
  int y;
  CellValue side;
};

// A 15x15 freestyle position with the stones, the engine to move.
Position position_with(const std::vector<Stone>& stones, const GameRule& rule = {}) {
  Position position;
  make_empty_position(position, make_geometry(15, 15), rule, false);
  for (const Stone& stone : stones) change_cell(position, stone.x, stone.y, stone.side);
  return position;
}

constexpr CellValue E = ENGINE_STONE;
constexpr CellValue O = OPPONENT_STONE;

TEST(LeanGraph, FindsInsertsAndGivesTheOldestRoomWhenFull) {
  LeanGraph graph;
  lean_graph_reset(graph, 64 * 1024);
  ASSERT_GT(graph.node_slots, 0u);
  const uint32_t a = lean_insert(graph, 12345, 0);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(lean_find(graph, 12345), a);
  EXPECT_EQ(lean_insert(graph, 12345, 0), a);  // found, not made twice
  EXPECT_EQ(lean_find(graph, 999), 0u);
  EXPECT_EQ(graph.live_nodes, 1);

  // Far more keys than slots: every insert finds room, the graph never holds more than its
  // slots, and the nodes of the current descent (this clock) are never the room given.
  const uint32_t keep = lean_insert(graph, 777, 0);
  for (uint64_t key = 1000; key < 1000 + 20 * uint64_t{graph.node_slots}; ++key) {
    ++graph.clock;
    lean_node(graph, keep).stamp = graph.clock;
    ASSERT_NE(lean_insert(graph, key * 0x9E3779B97F4A7C15ull, 0), 0u);
    ASSERT_LE(graph.live_nodes, int64_t{graph.node_slots});
    ASSERT_EQ(lean_find(graph, 777), keep);
  }
  EXPECT_GT(graph.recycled_nodes, 0);
}

TEST(LeanGraph, EdgeBlocksAreReusedAndASweepMakesRoom) {
  LeanGraph graph;
  lean_graph_reset(graph, 64 * 1024);
  std::vector<uint32_t> slots;
  // Fill the edge arena with expanded nodes of growing age (10 edges take a block of 12).
  for (uint64_t key = 1; graph.edge_top + 12 <= graph.edge_slots; ++key) {
    ++graph.clock;
    const uint32_t slot = lean_insert(graph, key * 0x2545F4914F6CDD1Dull, 0);
    ASSERT_NE(slot, 0u);
    ASSERT_TRUE(lean_give_edges(graph, slot, 10, 0));
    slots.push_back(slot);
  }
  const int64_t edges = graph.live_edges;
  EXPECT_EQ(edges, 12 * static_cast<int64_t>(slots.size()));
  // Dropping one node's edges lets the next node of that length take the same block.
  const uint32_t first = lean_node(graph, slots[3]).edge_first;
  lean_drop_edges(graph, slots[3]);
  EXPECT_EQ(graph.live_edges, edges - 12);
  ASSERT_TRUE(lean_give_edges(graph, slots[3], 10, 0));
  EXPECT_EQ(lean_node(graph, slots[3]).edge_first, first);
  // With no room left, a node of the current clock still gets its edges, even more of them than
  // any freed block holds: the oldest nodes go, and their neighbouring blocks are joined.
  ++graph.clock;
  const uint32_t fresh = lean_insert(graph, 424242, 0);
  ASSERT_NE(fresh, 0u);
  const int64_t live = graph.live_nodes;
  EXPECT_TRUE(lean_give_edges(graph, fresh, MAX_LEAN_EDGES, 0));
  EXPECT_EQ(lean_find(graph, 424242), fresh);
  EXPECT_EQ(lean_node(graph, fresh).edge_count, MAX_LEAN_EDGES);
  // Every block handed out lies apart from every other.
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  for (uint32_t i = 0; i < graph.node_slots; ++i) {
    const LeanNode& node = graph.nodes[i];
    if (node.key != 0 && node.edge_count > 0)
      blocks.emplace_back(node.edge_first, node.edge_first + (node.edge_count + 3) / 4 * 4);
  }
  std::sort(blocks.begin(), blocks.end());
  for (size_t i = 1; i < blocks.size(); ++i) ASSERT_LE(blocks[i - 1].second, blocks[i].first);
  EXPECT_LT(graph.live_nodes, live);
  EXPECT_EQ(lean_find(graph, 1 * 0x2545F4914F6CDD1Dull), 0u);  // the oldest went
}

// After any descents, a synced walk's board, network state and threat view are those of its
// board made from scratch, and walk_end gives back the root's board.
TEST(Walk, FollowsDescentsExactly) {
  const Position root = position_with({{7, 7, O}, {8, 8, E}, {6, 8, O}, {8, 6, E}});
  static Walk walk;
  walk_begin(walk, root, E);
  seed_random(7);
  for (int round = 0; round < 40; ++round) {
    walk_to_root(walk);
    const int depth = 1 + static_cast<int>(next_random(8));
    std::set<int> used;
    for (int i = 0; i < depth; ++i) {
      int cell;
      do {
        cell =
            board_index(3 + static_cast<int>(next_random(9)), 3 + static_cast<int>(next_random(9)));
      } while (root.board[cell] != EMPTY_CELL || used.count(cell) > 0);
      used.insert(cell);
      walk_descend(walk, cell);
    }
    walk_sync(walk);
    // A look ahead leaves nothing behind.
    const int tried = board_index(1, 1);
    walk_try(walk, tried, walk_mover(walk));
    walk_take_back(walk, tried);

    Position expected = root;
    CellValue side = E;
    for (int i = 0; i < walk.wanted.depth; ++i) {
      change_cell(expected, walk.wanted.cells[i] / MAX_SIDE, walk.wanted.cells[i] % MAX_SIDE, side,
                  Update::BOARD);
      side = other_side(side);
    }
    ASSERT_EQ(std::memcmp(expected.board, walk.position.board, sizeof expected.board), 0);
    EXPECT_EQ(expected.hash, walk.position.hash);
    // Each side's outputs once read, in either order.
    static NetState network;
    net_refresh(network, expected.board, 15, 15);
    const CellValue first = round % 2 == 0 ? E : O;
    for (const CellValue to_move : {first, other_side(first)}) {
      const int view = to_move == E ? 0 : 1;
      const NetState& walked = walk_network(walk, to_move);
      EXPECT_EQ(
          std::memcmp(network.features[view], walked.features[view], sizeof network.features[view]),
          0);
      EXPECT_EQ(std::memcmp(network.keys[view], walked.keys[view], sizeof network.keys[view]), 0);
      EXPECT_EQ(std::memcmp(network.active_sum[view], walked.active_sum[view],
                            sizeof network.active_sum[view]),
                0);
      EXPECT_EQ(std::memcmp(network.stone_sum[view], walked.stone_sum[view],
                            sizeof network.stone_sum[view]),
                0);
      EXPECT_EQ(network.stones, walked.stones);
      if (round % 3 == 0) break;  // the other side's catches up over more descents
    }
    static ThreatView view;
    threat_view_refresh(view, expected.board, expected.geometry, expected.rule);
    EXPECT_EQ(std::memcmp(view.codes, walk.threats.codes, sizeof view.codes), 0);
  }
  walk_end(walk);
  EXPECT_EQ(std::memcmp(root.board, walk.position.board, sizeof root.board), 0);
  EXPECT_EQ(root.hash, walk.position.hash);
}

struct SearchCase {
  const char* name;
  std::vector<Stone> stones;
  std::set<int> answers;  // board indexes the engine must choose among
};

// Forced positions: the search plays its five, blocks the opponent's, answers an open three, and
// finds a win by fours; a position it settles ends its search.
TEST(GuidedSearch, PlaysTheForcedAndTheWinningMoves) {
  SettingsGuard guard;
  engine_settings.design_search = 0;
  ASSERT_TRUE(guided_search_active());
  const SearchCase cases[] = {
      {"own five",
       {{3, 3, E}, {9, 9, O}, {4, 3, E}, {9, 10, O}, {5, 3, E}, {9, 11, O}, {6, 3, E}, {9, 12, O}},
       {board_index(2, 3), board_index(7, 3)}},
      {"the opponent's five blocked",
       {{3, 3, E},
        {9, 9, O},
        {4, 5, E},
        {9, 10, O},
        {12, 3, E},
        {9, 11, O},
        {1, 13, E},
        {9, 12, O}},
       {board_index(9, 8), board_index(9, 13)}},
      {"an open three answered",
       {{2, 2, E}, {7, 7, O}, {12, 2, E}, {8, 7, O}, {2, 12, E}, {9, 7, O}},
       {board_index(6, 7), board_index(10, 7), board_index(5, 7), board_index(11, 7)}},
      {"a win by fours",
       {{5, 5, E},
        {0, 14, O},
        {6, 5, E},
        {14, 0, O},
        {7, 5, E},
        {7, 9, O},
        {9, 7, E},
        {6, 8, O},
        {9, 8, E},
        {14, 14, O},
        {9, 9, E},
        {0, 0, O}},
       {}},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Position root = position_with(c.stones);
    LeanGraph graph;
    run_guided_iterations(graph, 32 << 20, root, E, nullptr, 3000);
    const int cell = guided_choice(graph, root, E);
    ASSERT_GE(cell, 0);
    EXPECT_EQ(root.board[cell], EMPTY_CELL);
    if (!c.answers.empty()) {
      EXPECT_EQ(c.answers.count(cell), 1u) << cell / MAX_SIDE << "," << cell % MAX_SIDE;
    } else {
      GuidedMove moves[MAX_LEAN_EDGES];
      const int count = guided_root_moves(graph, root, E, moves);
      bool won = false;
      for (int i = 0; i < count; ++i) won |= moves[i].known > 0 && moves[i].cell == cell;
      EXPECT_TRUE(won);
    }
  }
}

// Under caro a stone beyond a five's far end stops it when the near end is closed: one such
// stone may stop two fives (here the row's and the column's, or both points of O.XXXX.).
TEST(GuidedSearch, UnderCaroAStoneBeyondAFiveStopsIt) {
  SettingsGuard guard;
  engine_settings.design_search = 0;
  const GameRule caro = decode_rule(8);
  const int stopper = board_index(8, 7);
  struct Case {
    const char* name;
    std::vector<Stone> stones;
  } cases[] = {
      {"the opponent's two fives",
       {{2, 7, E},
        {3, 7, O},
        {4, 7, O},
        {5, 7, O},
        {6, 7, O},
        {8, 13, E},
        {8, 9, O},
        {8, 10, O},
        {8, 11, O},
        {8, 12, O},
        {1, 1, E},
        {13, 1, E},
        {1, 13, E},
        {13, 13, E}}},
      {"no win by O.XXXX.", {{2, 7, O}, {4, 7, E}, {5, 7, E}, {6, 7, E}, {12, 12, O}, {12, 2, O}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Position root = position_with(c.stones, caro);
    LeanGraph graph;
    run_guided_iterations(graph, 32 << 20, root, E, nullptr, 3000);
    GuidedMove moves[MAX_LEAN_EDGES];
    const int count = guided_root_moves(graph, root, E, moves);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(moves[i].known, 0) << moves[i].cell / MAX_SIDE << "," << moves[i].cell % MAX_SIDE;
    }
    if (c.stones.size() > 6) {
      EXPECT_EQ(count, 1);
      EXPECT_EQ(guided_choice(graph, root, E), stopper);
    }
  }
}

// The same search twice gives the same graph; a second search on the position after two moves
// finds what the first left below them; narrowed root moves are kept to; a tiny graph still
// searches, within its arenas.
TEST(GuidedSearch, RepeatsKeepsItsGraphKeepsToNarrowedMovesAndFitsItsMemory) {
  SettingsGuard guard;
  engine_settings.design_search = 0;
  const Position root = position_with({{7, 7, O}, {8, 8, E}, {6, 8, O}});
  LeanGraph first, second;
  run_guided_iterations(first, 32 << 20, root, E, nullptr, 2000);
  run_guided_iterations(second, 32 << 20, root, E, nullptr, 2000);
  GuidedMove a[MAX_LEAN_EDGES], b[MAX_LEAN_EDGES];
  const int count = guided_root_moves(first, root, E, a);
  ASSERT_EQ(count, guided_root_moves(second, root, E, b));
  ASSERT_GT(count, 1);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(a[i].cell, b[i].cell);
    EXPECT_EQ(a[i].visits, b[i].visits);
  }

  // Two moves on: the position the line of the most visited moves reaches is held already.
  int16_t line[4];
  const int cell = guided_choice(first, root, E);
  ASSERT_EQ(guided_line(first, root, E, cell, line, 2), 2);
  Position next = root;
  change_cell(next, line[0] / MAX_SIDE, line[0] % MAX_SIDE, E);
  change_cell(next, line[1] / MAX_SIDE, line[1] % MAX_SIDE, O);
  const uint32_t held = guided_root_visits(first, next, E);
  EXPECT_GT(held, 0u);
  run_guided_iterations(first, 32 << 20, next, E, nullptr, 100);
  EXPECT_GE(guided_root_visits(first, next, E), held + 100);

  // Narrowed: only the allowed moves at the root.
  RootMoves allowed;
  allowed.count = 2;
  allowed.cells[0] = static_cast<int16_t>(board_index(3, 3));
  allowed.cells[1] = static_cast<int16_t>(board_index(11, 11));
  LeanGraph narrowed;
  run_guided_iterations(narrowed, 32 << 20, root, E, &allowed, 500);
  GuidedMove moves[MAX_LEAN_EDGES];
  ASSERT_EQ(guided_root_moves(narrowed, root, E, moves), 2);
  const int chosen = guided_choice(narrowed, root, E);
  EXPECT_TRUE(chosen == board_index(3, 3) || chosen == board_index(11, 11));

  // A graph of 1 MB: far more iterations than it holds nodes for.
  LeanGraph tiny;
  EXPECT_EQ(run_guided_iterations(tiny, 1 << 20, root, E, nullptr, 30000), 30000);
  EXPECT_LE(tiny.live_nodes, int64_t{tiny.node_slots});
  EXPECT_GT(tiny.recycled_nodes, 0);
  EXPECT_GE(guided_choice(tiny, root, E), 0);
}

}  // namespace

namespace {

// The line of an open three's open-four points is the only line a defence looks along.
TEST(GuidedSearch, AThreatsLinesAreItsOwn) {
  const Position position = position_with({{6, 7, O}, {7, 7, O}, {8, 7, O}, {7, 9, O}, {7, 10, O}});
  static ThreatView view;
  threat_view_refresh(view, position.board, position.geometry, position.rule);
  EXPECT_EQ(open_four_lines(view, O, board_index(5, 7)), 1);  // .OOO. along (1, 0)
  EXPECT_EQ(open_four_lines(view, O, board_index(9, 7)), 1);
  EXPECT_EQ(open_four_lines(view, O, board_index(7, 8)), 2);   // .OOOO. down the column
  EXPECT_EQ(open_four_lines(view, O, board_index(7, 11)), 0);  // OO.OO on the column: one four
  EXPECT_EQ(open_four_lines(view, E, board_index(5, 7)), 0);
}

}  // namespace
