// Hand-made positions for the search tests: nodes whose lists are written field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "search/node.h"
#include "types.h"

// Restores the INFO settings and the board size that a test changes.
struct SettingsGuard {
  int32_t max_memory = engine_settings.max_memory.load();
  int32_t timeout_match = engine_settings.timeout_match.load();
  int32_t timeout_turn = engine_settings.timeout_turn.load();
  int32_t time_left = engine_settings.time_left.load();
  int width = board_width;
  int height = board_height;
  ~SettingsGuard() {
    engine_settings.max_memory = max_memory;
    engine_settings.timeout_match = timeout_match;
    engine_settings.timeout_turn = timeout_turn;
    engine_settings.time_left = time_left;
    board_width = width;
    board_height = height;
  }
};

// A counted node with an empty board, empty rings, all scores 1 and all classes 0 (threat order
// by cell number), the engine to move.
inline TreeNode* new_test_node(bool with_threat_lists = true) {
  TreeNode* node = allocate_node(with_threat_lists);
  std::memset(node->board, 0, sizeof node->board);
  for (CandidateList* list : {node->engine_candidates, node->opponent_candidates}) {
    std::memset(list, 0, sizeof *list);
    for (int16_t& slot : list->ring) slot = -1;
    for (int16_t& pos : list->ring_pos) pos = -1;
    for (int32_t& score : list->scores) score = 1;
    list->fill_count = static_cast<int16_t>(board_width * board_height);
  }
  if (with_threat_lists) {
    for (ThreatList* list : {node->engine_threats, node->opponent_threats}) {
      std::memset(list, 0, sizeof *list);
      for (int k = 0; k < MAX_CELLS; ++k) {
        list->threat_order[k] = static_cast<int16_t>(k);
        list->threat_pos[k] = static_cast<int16_t>(k);
      }
      list->fill_count = static_cast<int16_t>(board_width * board_height);
    }
  }
  return node;
}

// Releases a node made by new_test_node (and everything hanging only below it).
inline void free_test_node(TreeNode* node) {
  release_node(node);
  free_node_record(node);
}

// Writes the score order of a list: the given (cell number, score) pairs from slot `head` on,
// with their scores. The pairs must be in non-increasing score order.
inline void set_score_order(CandidateList& list, const std::vector<std::pair<int, int32_t>>& cells,
                            int head = 0) {
  list.head = static_cast<int16_t>(head);
  list.ring_count = static_cast<int16_t>(cells.size());
  for (size_t rank = 0; rank < cells.size(); ++rank) {
    const auto [cell, score] = cells[rank];
    const int slot = static_cast<int>((head + rank) % RING_SIZE);
    list.ring[slot] = static_cast<int16_t>(cell);
    list.ring_pos[cell] = static_cast<int16_t>(slot);
    list.scores[board_index(cell_x(cell), cell_y(cell))] = score;
  }
}

// Writes the threat order of a list: the given (cell number, class) pairs first (in
// non-increasing class order), then every other cell of the board with class 0.
inline void set_threat_order(ThreatList& list, const std::vector<std::pair<int, int8_t>>& cells) {
  const int count = board_width * board_height;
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
