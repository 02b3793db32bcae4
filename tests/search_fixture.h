// Hand-made positions for the search tests: nodes whose lists are written field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "eval/apply.h"
#include "eval/candidates.h"
#include "eval/score.h"
#include "eval/threats.h"
#include "search/driver.h"
#include "search/node.h"
#include "test_geometry.h"
#include "types.h"

// The graph of the nodes a search test makes.
inline SearchGraph test_graph;

// Restores the INFO settings and the board size that a test changes.
struct SettingsGuard {
  int32_t max_memory = engine_settings.max_memory.load();
  int32_t timeout_match = engine_settings.timeout_match.load();
  int32_t timeout_turn = engine_settings.timeout_turn.load();
  int32_t time_left = engine_settings.time_left.load();
  int32_t hash_size = engine_settings.hash_size.load();
  int32_t max_node = engine_settings.max_node.load();
  int32_t threat_solver = engine_settings.threat_solver.load();
  int32_t design_search = engine_settings.design_search.load();
  Geometry geometry = test_geometry;
  GameRule rule = test_rule;
  ~SettingsGuard() {
    engine_settings.max_memory = max_memory;
    engine_settings.timeout_match = timeout_match;
    engine_settings.timeout_turn = timeout_turn;
    engine_settings.time_left = time_left;
    engine_settings.hash_size = hash_size;
    engine_settings.max_node = max_node;
    engine_settings.threat_solver = threat_solver;
    engine_settings.design_search = design_search;
    test_geometry = geometry;
    test_rule = rule;
  }
};

// A counted node with an empty board, empty rings, all scores 1 and all classes 0 (threat order
// by cell number), the engine to move.
inline TreeNode* new_test_node(bool with_threat_lists = true) {
  TreeNode* node = allocate_node(test_graph, with_threat_lists);
  std::memset(node->position->board, 0, sizeof node->position->board);
  node->position->geometry = test_geometry;
  node->position->rule = test_rule;
  for (CandidateList* list :
       {&node->position->engine_candidates, &node->position->opponent_candidates}) {
    init_candidate_list(*list, test_geometry);
    for (int32_t& score : list->scores) score = 1;
    list->fill_count = static_cast<int16_t>(cell_count(test_geometry));
  }
  if (with_threat_lists) {
    for (ThreatList* list : {&node->position->engine_threats, &node->position->opponent_threats}) {
      *list = ThreatList{};
      for (int k = 0; k < MAX_CELLS; ++k) {
        list->threat_order[k] = static_cast<int16_t>(k);
        list->threat_pos[k] = static_cast<int16_t>(k);
      }
      list->fill_count = static_cast<int16_t>(cell_count(test_geometry));
      list->geometry = test_geometry;
    }
  }
  return node;
}

// A turn's search of root in the test graph: the limits as a turn computes them from the
// settings now.
inline int64_t run_turn_search(TreeNode* root, const SearchControl& control = {}) {
  return run_search(test_graph, root, turn_search_limits(test_graph, *root), control);
}

// Releases a node made by new_test_node (and everything hanging only below it).
inline void free_test_node(TreeNode* node) {
  release_node(test_graph, node);
  free_node_record(node);
}

// Makes the given (cell number, score) pairs the score order of a list of a new_test_node,
// with their scores: earlier candidates stop being candidates (their scores stay) and the
// signature is left as it was. The pairs must be in non-increasing score order: each one then
// joins behind the ones before it.
inline void set_score_order(CandidateList& list,
                            const std::vector<std::pair<int, int32_t>>& cells) {
  const int32_t signature = list.signature;
  std::memset(list.bands, 0, sizeof list.bands);
  std::memset(list.pair_counts, 0, sizeof list.pair_counts);
  list.ring_count = 0;
  for (const auto& [cell, score] : cells)
    set_cell_score(list, make_move_code(cell_x(cell), cell_y(cell)), score);
  list.signature = signature;
}

// Writes the threat order of a list: the given (cell number, class) pairs first (in
// non-increasing class order), then every other cell of the board with class 0.
inline void set_threat_order(ThreatList& list, const std::vector<std::pair<int, int8_t>>& cells) {
  const int count = cell_count(test_geometry);
  std::vector<bool> listed(count, false);
  int index = 0;
  for (const auto& [cell, value] : cells) {
    list.classes[board_index(cell_x(cell), cell_y(cell))] = value;
    list.threat_order[index] = static_cast<int16_t>(cell);
    list.threat_pos[cell] = static_cast<int16_t>(index);
    listed[cell] = true;
    ++index;
  }
  for (int cell = 0; cell < count; ++cell) {
    if (listed[cell]) continue;
    list.classes[board_index(cell_x(cell), cell_y(cell))] = 0;
    list.threat_order[index] = static_cast<int16_t>(cell);
    list.threat_pos[cell] = static_cast<int16_t>(index);
    ++index;
  }
}

inline MoveCode entry_move(const TreeNode& node, int slot) {
  return static_cast<MoveCode>(node.entries[slot].move);
}

inline MoveCode cell_move(int cell) {
  return make_move_code(cell_x(cell), cell_y(cell));
}

// One stone of a position: its cell and CellValue (ENGINE_STONE, OPPONENT_STONE, BLOCKED_CELL).
struct Stone {
  int x, y;
  CellValue value;
};

// A counted root-like node: the test's board evaluated from scratch under the test's rule, then
// the stones applied one by one. last_mover is the side of the last stone (10 without stones).
inline TreeNode* new_position(const std::vector<Stone>& stones, SearchGraph& graph = test_graph) {
  install_window_weights();
  TreeNode* node = allocate_node(graph, true);
  Position& position = *node->position;
  make_empty_position(position, test_geometry, test_rule, true);
  for (const Stone& stone : stones) change_cell(position, stone.x, stone.y, stone.value);
  return node;
}

// The slot of node that plays (x, y); the move is appended as a new entry when the expansion did
// not choose it. Its score is the mover's score of the cell.
inline int slot_for_move(TreeNode* node, int x, int y) {
  const MoveCode move = make_move_code(x, y);
  for (int i = 0; i < node->child_count; ++i) {
    if (entry_move(*node, i) == move) return i;
  }
  EXPECT_LT(node->child_count, MAX_CHILDREN);
  const CandidateList& mover = node->position->last_mover == OPPONENT_STONE
                                   ? node->position->engine_candidates
                                   : node->position->opponent_candidates;
  const int slot = node->child_count++;
  node->entries[slot] = {move, mover.scores[board_index(x, y)], 0.0f};
  return slot;
}

// Follows (and where needed makes, with force) the nodes of the given moves, sides alternating.
inline TreeNode* play_path(TreeNode* node, const std::vector<std::pair<int, int>>& moves) {
  for (const auto& [x, y] : moves) {
    const int slot = slot_for_move(node, x, y);
    if (node->children[slot] == nullptr) {
      EXPECT_TRUE(make_child(test_graph, node, slot, true));
    }
    node = node->children[slot];
  }
  return node;
}
