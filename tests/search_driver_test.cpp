/*
 * Checks how the search turns settings into limits, picks a child, counts results back up the
 * graph and decides when to stop. The limit tests feed tables of settings to the limit functions
 * and compare exact figures. The selection and back-propagation tests link small nodes by hand, so
 * that each expected slot or rate can be worked out on paper. The early-stop tests run whole
 * iterations on a two-move root whose outcome is fixed in advance. The settings are global, so the
 * tests that change them hold a SettingsGuard, which puts the old values back at its end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "search/driver.h"
#include "search/lean_search.h"
#include "search_fixture.h"

namespace {

// The node limit works out as (max_memory - 2055000) / 12000, rounded down and not below 0:
// 70000000 gives 67945000 / 12000 = 5662. The time budget is the smaller of timeout_turn - 200 and
// (root moves + 1) / 3 percent of time_left: 5 moves take 2 % of 180000 = 3600, 3 moves take 4/3 %
// of 90000 = 1200. The map cap is root moves * timeout_match / 20, at most 1000000: 5 * 100000 /
// 20 = 25000.
TEST(SearchLimits, FiguresFromTheSettings) {
  SettingsGuard guard;
  engine_settings.design_search = 1;
  TreeNode root{};
  struct Case {
    const char* name;
    int32_t max_memory, timeout_turn, timeout_match, time_left;
    int root_moves;
    SearchLimits expected;
  };
  // 0 or below for max_memory and timeout_match means no limit: 350 MB and the largest map.
  const Case cases[] = {
      {"initial settings", 0, 30000, 1000000000, 1000000000, 5, {30412, 29800, 1000000}},
      {"70 MB", 70000000, 30000, 1000000000, 1000000000, 5, {5662, 29800, 1000000}},
      {"350 MB", 367001600, 30000, 1000000000, 1000000000, 5, {30412, 29800, 1000000}},
      {"below the reserve", 2000000, 30000, 1000000000, 1000000000, 5, {0, 29800, 1000000}},
      {"2 % of the time left", 0, 30000, 1000000000, 180000, 5, {30412, 3600, 1000000}},
      {"capped by the turn", 0, 3000, 1000000000, 180000, 5, {30412, 2800, 1000000}},
      {"1 % with 2 moves", 0, 30000, 1000000000, 180000, 2, {30412, 1800, 1000000}},
      {"9 % with 26 moves", 0, 30000, 1000000000, 180000, 26, {30412, 16200, 1000000}},
      {"thirds of a percent", 0, 30000, 1000000000, 90000, 3, {30412, 1200, 1000000}},
      {"no time left", 0, 30000, 1000000000, 0, 5, {30412, 0, 1000000}},
      {"clock run out", 0, 30000, 1000000000, -1500, 5, {30412, -30, 1000000}},
      {"as fast as possible", 0, 0, 1000000000, 1000000000, 5, {30412, -200, 1000000}},
      {"negative turn limit", 0, -7, 1000000000, 1000000000, 5, {30412, -207, 1000000}},
      {"unlimited time left", 0, 5000, 1000000000, INT32_MAX, 35, {30412, 4800, 1000000}},
      {"35 moves do not overflow the cap",
       0,
       30000,
       1000000000,
       1000000000,
       35,
       {30412, 29800, 1000000}},
      {"small match", 0, 30000, 100000, 1000000000, 5, {30412, 29800, 25000}},
      {"no match limit", 0, 30000, 0, 1000000000, 5, {30412, 29800, 1000000}},
      {"negative match limit", -1, 30000, -20, 1000000000, 5, {30412, 29800, 1000000}},
      {"largest values",
       INT32_MAX,
       INT32_MAX,
       INT32_MAX,
       INT32_MAX,
       35,
       {178785, 257698037, 1000000}},
      {"smallest values",
       INT32_MIN,
       INT32_MIN,
       INT32_MIN,
       INT32_MIN,
       35,
       {30412, INT32_MIN, 1000000}},
  };
  // The extreme rows need care with overflow: 35 * 1000000000 for the map cap does not fit in 32
  // bits, and INT32_MIN - 200 has to stay at INT32_MIN instead of wrapping round to a huge budget.
  // Budgets below zero are handed on as they are.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_settings.max_memory = c.max_memory;
    engine_settings.timeout_turn = c.timeout_turn;
    engine_settings.timeout_match = c.timeout_match;
    engine_settings.time_left = c.time_left;
    root.child_count = static_cast<int8_t>(c.root_moves);
    const SearchLimits limits = compute_search_limits(root);
    EXPECT_EQ(limits.node_limit, c.expected.node_limit);
    EXPECT_EQ(limits.time_budget_ms, c.expected.time_budget_ms);
    EXPECT_EQ(limits.map_size_cap, c.expected.map_size_cap);
  }
}

// The guided search takes a twelfth of the clock left for every move whatever its root holds,
// within the turn's limit, and no map cap from the match time: its memory bounds its graph.
TEST(SearchLimits, GuidedSearchTakesAShareOfTheClock) {
  SettingsGuard guard;
  engine_settings.design_search = 0;
  // If something other than the setting kept the guided search off, the figures below would be
  // held against the wrong rule.
  ASSERT_TRUE(guided_search_active());
  TreeNode root{};
  struct Case {
    const char* name;
    int32_t timeout_turn, timeout_match, time_left;
    int root_moves;
    int32_t time_budget_ms, map_size_cap;
  };
  // The clock's share is 180000 / 12 = 15000 for 5 and for 35 moves alike, and 20000 / 12 gives
  // 1666, rounded down. Where timeout_turn - 200 is smaller it wins, as with 3000 - 200 = 2800.
  const Case cases[] = {
      {"no match clock", 30000, 1000000000, 1000000000, 5, 29800, 1000000},
      {"a twelfth of the clock", 30000, 180000, 180000, 5, 15000, 1000000},
      {"the same with 35 moves", 30000, 180000, 180000, 35, 15000, 1000000},
      {"capped by the turn", 3000, 180000, 180000, 5, 2800, 1000000},
      {"short match, no map cap", 5000, 20000, 20000, 5, 1666, 1000000},
      {"no time left", 30000, 180000, 0, 5, 0, 1000000},
      {"clock run out", 30000, 180000, -1500, 5, -125, 1000000},
      {"largest values", INT32_MAX, INT32_MAX, INT32_MAX, 35, 178956970, 1000000},
      {"smallest values", INT32_MIN, INT32_MIN, INT32_MIN, 35, INT32_MIN, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_settings.timeout_turn = c.timeout_turn;
    engine_settings.timeout_match = c.timeout_match;
    engine_settings.time_left = c.time_left;
    root.child_count = static_cast<int8_t>(c.root_moves);
    const SearchLimits limits = compute_search_limits(root);
    EXPECT_EQ(limits.time_budget_ms, c.time_budget_ms);
    EXPECT_EQ(limits.map_size_cap, c.map_size_cap);
  }
}

// The whole process stays under max_memory: the setting's node limit where the process's
// footprint and the nodes fit, else as many nodes as fit, else none.
TEST(SearchLimits, NodeLimitFitsBesideTheProcessFootprint) {
  struct Case {
    const char* name;
    int32_t setting_limit;
    int64_t memory, footprint;
    bool keeps_setting;
  };
  // setting_limit is what the setting alone would allow, as (10000000 - 2055000) / 12000 = 662. A
  // footprint of 0 stands for an unknown one, and the setting's limit is then kept.
  const Case cases[] = {
      {"350 MB", 30412, 367001600, 4700000, true},
      {"footprint unknown", 5662, 70000000, 0, true},
      {"70 MB", 5662, 70000000, 5000000, false},
      {"10 MB", 662, 10000000, 4000000, false},
      {"5 MB", 245, 5000000, 3300000, false},
      {"not even the root", 245, 5000000, 4700000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t limit = fit_node_limit(c.setting_limit, c.memory, c.footprint);
    if (c.keeps_setting) {
      EXPECT_EQ(limit, c.setting_limit);
      continue;
    }
    EXPECT_LT(limit, c.setting_limit);
    // Nodes get what memory leaves beside the footprint and TRANSIENT_BYTES. The two bounds below
    // pin the limit from both sides, so the test need not repeat the calculation.
    const int64_t others = c.footprint + TRANSIENT_BYTES;
    if (others < c.memory) {
      // As many nodes as fit, and not one more.
      EXPECT_LE(others + limit * NODE_RECORD_BYTES, c.memory);
      EXPECT_GT(others + (limit + 1) * NODE_RECORD_BYTES, c.memory);
    } else {
      // With the allowance already used up the limit must be 0, not a negative count.
      EXPECT_EQ(limit, 0);
    }
  }
}

// max_memory in bytes and hash_size in KB each cap the search's memory when set; the smaller
// wins, and with neither it is 350 MB.
TEST(SearchLimits, MemoryFromMaxMemoryAndHashSize) {
  SettingsGuard guard;
  // Zero and negative values count as not set. 65536 KB are 67108864 bytes, which is below a
  // max_memory of 70000000 but above 60000000. The last row is cut to the largest whole number of
  // KB whose bytes fit an int32_t: INT32_MAX / 1024 = 2097151.
  const struct {
    int32_t max_memory, hash_size;
    int64_t bytes;
  } cases[] = {
      {0, 0, 367001600},           {70000000, 0, 70000000},
      {0, 65536, 67108864},        {0, 1048576, 1073741824},
      {70000000, 65536, 67108864}, {60000000, 65536, 60000000},
      {-5, -5, 367001600},         {0, INT32_MAX, int64_t{2097151} * 1024},
  };
  for (const auto& c : cases) {
    engine_settings.max_memory = c.max_memory;
    engine_settings.hash_size = c.hash_size;
    EXPECT_EQ(search_memory_bytes(), c.bytes) << c.max_memory << " / " << c.hash_size;
  }
}

// In the first pair 100 - 999900 is negative, so a second is borrowed: 100 + 1000000 - 999900 =
// 200 microseconds and 5 - 3 - 1 = 1 second. The second pair needs no borrow, so its seconds must
// not lose one.
TEST(WallClock, SubtractTimeBorrowsSeconds) {
  WallTime a{5, 100};
  subtract_time(a, WallTime{3, 999900});
  EXPECT_EQ(a.seconds, 1);
  EXPECT_EQ(a.microseconds, 200);
  WallTime b{7, 500000};
  subtract_time(b, WallTime{2, 250000});
  EXPECT_EQ(b.seconds, 5);
  EXPECT_EQ(b.microseconds, 250000);
}

// The search's clock runs at the pace of real time: across a sleep of 30 ms it advances by at
// least that much (a clock stuck, or counting in a coarser unit than it claims, falls short).
TEST(WallClock, CountsTheTimeThatPassed) {
  const WallTime start = read_wall_clock();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  WallTime later = read_wall_clock();
  subtract_time(later, start);
  EXPECT_GE(later.seconds * 1000000 + later.microseconds, 30000);
  EXPECT_GE(later.microseconds, 0);
  EXPECT_LT(later.microseconds, 1000000);
}

// Nodes for select_child held as plain members, outside any graph, so there is nothing to release.
// Where a test writes no threat classes, a slot has the base weight of 18.
class SelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_geometry = make_geometry(20, 20);
    node.position = &positions[0];
    for (int i = 0; i < 4; ++i) kids[i].position = &positions[i + 1];
  }
  SettingsGuard guard;
  Position positions[5]{};
  TreeNode node{};
  TreeNode kids[4]{};
};

// A node without entries has no move to follow, and -1 tells the caller so.
TEST_F(SelectTest, NoEntryGivesMinusOne) {
  EXPECT_EQ(select_child(node), -1);
}

// A later slot has to be strictly better to replace the one found so far: three equal priors give
// slot 0, and once slots 1 and 2 both rise to 0.4 the first of them is taken.
TEST_F(SelectTest, EqualValuesGoToTheFirstSlot) {
  node.child_count = 3;
  for (int i = 0; i < 3; ++i) node.entries[i] = {make_move_code(i, 0), 10, 1.0f / 3};
  EXPECT_EQ(select_child(node), 0);
  node.entries[1].prior = 0.4f;
  node.entries[2].prior = 0.4f;
  EXPECT_EQ(select_child(node), 1);
}

TEST_F(SelectTest, ValuesAreComparedAsFloats) {
  // Priors one float step apart: different values in double, the same after rounding.
  node.child_count = 2;
  // 1 + 18 * 0.015625 = 1.28125 is exact in float. The next prior up is 2^-29 larger and adds
  // about 3.4e-8 to the value, less than half a float step there (about 6e-8), so both values
  // round to the same float.
  node.entries[0] = {make_move_code(0, 0), 10, 0.015625f};
  node.entries[1] = {make_move_code(1, 0), 10, std::nextafter(0.015625f, 1.0f)};
  const double base = std::sqrt(std::log(1.0) + 1.0) * 18.0;
  const double v0 = 1.0 + base * node.entries[0].prior;
  const double v1 = 1.0 + base * node.entries[1].prior;
  // These two asserts check the setup: without them a win of slot 0 would say nothing about the
  // rounding.
  ASSERT_LT(v0, v1);
  ASSERT_EQ(static_cast<float>(v0), static_cast<float>(v1));
  EXPECT_EQ(select_child(node), 0);
}

// The priors are equal, so rate and visits decide. First slot 0 wins despite its lower rate,
// because 10 visits leave it a much larger exploration term than 89. Then 60 against 39 visits
// bring the two terms closer together, and the rates of 0 and 2 settle it.
TEST_F(SelectTest, VisitedChildrenTradeRateAgainstExploration) {
  node.child_count = 2;
  node.visits = 100;
  node.entries[0] = {make_move_code(0, 0), 10, 0.5f};
  node.entries[1] = {make_move_code(1, 0), 10, 0.5f};
  node.children[0] = &kids[0];
  node.children[1] = &kids[1];
  // Slot 1 explored much more: its exploration term is far smaller.
  kids[0].win_rate = 0.5f;
  kids[0].visits = 10;
  kids[1].win_rate = 1.5f;
  kids[1].visits = 89;
  EXPECT_EQ(select_child(node), 0);
  kids[1].win_rate = 2.0f;
  kids[0].win_rate = 0.0f;
  kids[0].visits = 60;
  kids[1].visits = 39;
  EXPECT_EQ(select_child(node), 1);
  // A slot without a node counts as an even record with no visits.
  node.children[1] = nullptr;
  kids[0].win_rate = 1.5f;
  EXPECT_EQ(select_child(node), 1);
}

TEST_F(SelectTest, ThreatClassOfTheSideToMoveRaisesTheWeight) {
  TreeNode* threats_node = new_test_node();
  threats_node->child_count = 2;
  threats_node->entries[0] = {make_move_code(3, 0), 10, 0.5f};
  threats_node->entries[1] = {make_move_code(4, 0), 10, 0.5f};
  // Each side has its class 12 threat on a different cell, so the chosen slot shows whose list was
  // read.
  set_threat_order(threats_node->position->opponent_threats, {{3, 12}});
  set_threat_order(threats_node->position->engine_threats, {{4, 12}});
  threats_node->position->last_mover = OPPONENT_STONE;  // the engine moves: its classes count
  EXPECT_EQ(select_child(*threats_node), 1);
  threats_node->position->last_mover = ENGINE_STONE;
  EXPECT_EQ(select_child(*threats_node), 0);
  // Class 12 weighs 18 + 12 / 3 = 22 against 18: the balance tips at a prior ratio of 18 / 22.
  threats_node->entries[0].prior = 0.5f * 18.0f / 22.0f * 1.001f;
  EXPECT_EQ(select_child(*threats_node), 0);
  threats_node->entries[0].prior = 0.5f * 18.0f / 22.0f * 0.999f;
  EXPECT_EQ(select_child(*threats_node), 1);
  free_test_node(threats_node);
}

// The result and the wins and losses are seen from the engine, but win_rate from the side that
// moved into the node: 0 is lost, 1 even, 2 won. A RESULT_WIN therefore gives 2 after an engine
// move and 0 after an opponent move.
TEST(BackPropagate, RatesFromTheSideThatMovedIn) {
  struct Case {
    uint8_t last_mover;
    int result;
    float rate;
  };
  const Case cases[] = {
      {OPPONENT_STONE, RESULT_DRAW, 1.0f}, {OPPONENT_STONE, RESULT_WIN, 0.0f},
      {OPPONENT_STONE, RESULT_LOSS, 2.0f}, {ENGINE_STONE, RESULT_WIN, 2.0f},
      {ENGINE_STONE, RESULT_LOSS, 0.0f},   {ENGINE_STONE, RESULT_DRAW, 1.0f},
  };
  for (const Case& c : cases) {
    Position position{};
    TreeNode node{};
    node.position = &position;
    node.position->last_mover = c.last_mover;
    back_propagate(&node, c.result);
    EXPECT_EQ(node.visits, 1);
    EXPECT_EQ(node.wins, c.result == RESULT_WIN ? 1 : 0);
    EXPECT_EQ(node.losses, c.result == RESULT_LOSS ? 1 : 0);
    EXPECT_EQ(node.win_rate, c.rate) << int(c.last_mover) << " " << c.result;
  }
  Position position{};
  TreeNode node{};
  node.position = &position;
  node.position->last_mover = OPPONENT_STONE;
  for (int result : {RESULT_WIN, RESULT_WIN, RESULT_LOSS, RESULT_DRAW})
    back_propagate(&node, result);
  EXPECT_EQ(node.win_rate, 0.75f);  // 2 - (2 - 1 + 4) / 4
  node.position->last_mover = ENGINE_STONE;
  back_propagate(&node, RESULT_DRAW);
  EXPECT_EQ(node.win_rate, 1.2f);  // (2 - 1 + 5) / 5
}

// d can be reached through b and through c. One result at d climbs both paths, so b and c count it
// once each and a counts it twice. The rate of a stays in range because its visits double as well:
// 2 - (2 - 0 + 2) / 2 = 0.
TEST(BackPropagate, DiamondCountsTwiceAtTheTop) {
  Position positions[4]{};
  TreeNode a{}, b{}, c{}, d{};
  a.position = &positions[0];
  b.position = &positions[1];
  c.position = &positions[2];
  d.position = &positions[3];
  a.position->last_mover = OPPONENT_STONE;
  b.position->last_mover = c.position->last_mover = ENGINE_STONE;
  d.position->last_mover = OPPONENT_STONE;
  a.child_count = 2;
  a.children[0] = &b;
  a.children[1] = &c;
  b.child_count = c.child_count = 1;
  b.children[0] = c.children[0] = &d;
  b.parents[0] = c.parents[0] = &a;
  b.parent_count = c.parent_count = 1;
  d.parents[0] = &b;
  d.parents[1] = &c;
  d.parent_count = 2;
  back_propagate(&d, RESULT_WIN);
  EXPECT_EQ(d.visits, 1);
  EXPECT_EQ(b.visits, 1);
  EXPECT_EQ(c.visits, 1);
  EXPECT_EQ(a.visits, 2);
  EXPECT_EQ(a.wins, 2);
  EXPECT_EQ(b.win_rate, 2.0f);
  EXPECT_EQ(a.win_rate, 0.0f);
}

// Root with two moves; slot 0 leads to a node whose only entry completes five for the opponent,
// so every iteration through it is decided without a playout and without a new node. Slot 1
// (prior 0, rate 0) is never selected.
class EarlyStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_settings.design_search = 1;  // the design's early stop
    test_geometry = make_geometry(20, 20);
    engine_settings.max_memory = 1;  // node_limit 0
    engine_settings.timeout_match = 1000000000;
    root = new_test_node();
    root->child_count = 2;
    root->entries[0] = {make_move_code(5, 5), 900, 1.0f};
    root->entries[1] = {make_move_code(6, 5), 0, 0.0f};
    decided = new_test_node();
    decided->position->last_mover = ENGINE_STONE;
    decided->position->stone_count = 1;
    decided->position->board[board_index(5, 5)] = ENGINE_STONE;
    decided->child_count = 1;
    decided->entries[0] = {make_move_code(9, 9), WIN_SCORE, 1.0f};
    root->children[0] = decided;
    decided->parents[0] = root;
    decided->parent_count = 1;
    // Slot 1 needs a node with rate 0, because a slot without a node counts as an even 1 and could
    // then be selected.
    TreeNode* other = new_test_node();
    other->position->last_mover = ENGINE_STONE;
    other->position->stone_count = 1;
    other->position->board[board_index(6, 5)] = ENGINE_STONE;
    other->win_rate = 0.0f;
    root->children[1] = other;
    other->parents[0] = root;
    other->parent_count = 1;
  }
  void TearDown() override {
    free_test_node(root);
    EXPECT_EQ(test_graph.node_count, 0);
  }
  SettingsGuard guard;
  TreeNode* root = nullptr;
  TreeNode* decided = nullptr;
};

TEST_F(EarlyStopTest, ClearlyDecidedRootMoveEndsTheSearchAfterTheIteration) {
  struct Case {
    int32_t visits;
    float rate;
    int64_t iterations;
  };
  // wins and losses are reset to 0, so the first iteration's own result rewrites the rate to (0 -
  // 1 + 50002) / 50002, about 1. The stop thus rests on the rate found before that, and a case
  // that does not stop in its first iteration runs all 4. The row with 50000 visits has passed
  // that count by its second iteration, but its extreme rate is gone by then.
  const Case cases[] = {
      {50001, 1.95f, 1}, {50000, 1.95f, 4}, {50001, 1.9f, 4},  // 1.9f is below 1.9
      {50001, 0.01f, 1}, {50001, 0.02f, 1},                    // 0.02f is below 0.02
      {50001, 0.03f, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.visits << " visits, rate " << c.rate);
    decided->visits = c.visits;
    decided->wins = decided->losses = 0;
    decided->win_rate = c.rate;
    root->visits = 0;
    const int32_t nodes = test_graph.node_count;
    ASSERT_EQ(select_child(*root), 0);
    EXPECT_EQ(run_search_iterations(test_graph, root, 4), c.iterations);
    // Every iteration went to the decided node and counted the opponent's five there.
    EXPECT_EQ(decided->visits, c.visits + c.iterations);
    EXPECT_EQ(decided->losses, c.iterations);
    EXPECT_EQ(root->visits, c.iterations);
    EXPECT_EQ(test_graph.node_count, nodes);
  }
}

TEST_F(EarlyStopTest, NoTimeRunsNoIterationAndASingleMoveIsNotSearched) {
  engine_settings.time_left = 0;
  run_turn_search(root);
  EXPECT_EQ(root->visits, 0);
  engine_settings.time_left = -5;
  run_turn_search(root);
  EXPECT_EQ(root->visits, 0);
  engine_settings.time_left = 1000000000;
  // Time the turn already spent before the search comes off the budget (timeout_turn - 200).
  engine_settings.timeout_turn = 1200;
  run_turn_search(root, {.spent_ms = 1000});
  EXPECT_EQ(root->visits, 0);
  run_turn_search(root, {.spent_ms = 999});
  EXPECT_GT(root->visits, 0);
  root->visits = 0;
  engine_settings.timeout_turn = 30000;
  // With one move there is nothing to choose, so both ways into the search return without an
  // iteration.
  root->child_count = 1;
  run_turn_search(root);
  EXPECT_EQ(run_search_iterations(test_graph, root, 3), 0);
  EXPECT_EQ(root->visits, 0);
  // Brings slot 1 back under the count, so that the release in TearDown covers its node too.
  root->child_count = 2;
}

// The map is still empty, yet a cap of 0 already counts as reached before the first iteration. A
// timeout_match of 0 means no limit instead of a cap of 0, so the 3 iterations then run.
TEST_F(EarlyStopTest, MapAtItsCapRunsNoIteration) {
  engine_settings.timeout_match = 1;  // cap 2 * 1 / 20 = 0
  EXPECT_EQ(run_search_iterations(test_graph, root, 3), 0);
  engine_settings.timeout_match = 0;  // no match limit
  EXPECT_EQ(run_search_iterations(test_graph, root, 3), 3);
}

}  // namespace
