// Positions for evaluation tests: a TreeNode with lists owned by the test, no graph involved.
#pragma once

#include <cstring>
#include <memory>

#include "eval/apply.h"
#include "eval/candidates.h"
#include "eval/score.h"
#include "eval/threats.h"
#include "search/node.h"
#include "types.h"

struct TestPosition {
  std::unique_ptr<TreeNode> node = std::make_unique<TreeNode>();
  std::unique_ptr<CandidateList> engine_candidates = std::make_unique<CandidateList>();
  std::unique_ptr<CandidateList> opponent_candidates = std::make_unique<CandidateList>();
  std::unique_ptr<ThreatList> engine_threats = std::make_unique<ThreatList>();
  std::unique_ptr<ThreatList> opponent_threats = std::make_unique<ThreatList>();

  TreeNode& operator*() { return *node; }
  TreeNode* operator->() { return node.get(); }
  const TreeNode& operator*() const { return *node; }
  const TreeNode* operator->() const { return node.get(); }

  void link() {
    node->engine_candidates = engine_candidates.get();
    node->opponent_candidates = opponent_candidates.get();
    node->engine_threats = node->has_threat_lists ? engine_threats.get() : nullptr;
    node->opponent_threats = node->has_threat_lists ? opponent_threats.get() : nullptr;
  }
};

// Sets the game size and returns an empty, unevaluated position with fresh lists.
inline TestPosition new_test_position(int width, int height, bool with_threat_lists = true) {
  board_width = width;
  board_height = height;
  install_window_weights();
  TestPosition position;
  std::memset(position->board, EMPTY_CELL, sizeof position->board);
  position->stone_count = 0;
  position->has_threat_lists = with_threat_lists ? 1 : 0;
  position.link();
  init_candidate_list(*position.engine_candidates);
  init_candidate_list(*position.opponent_candidates);
  init_threat_list(*position.engine_threats);
  init_threat_list(*position.opponent_threats);
  return position;
}

// An evaluated empty board of the given size.
inline TestPosition empty_test_position(int width, int height, bool with_threat_lists = true) {
  TestPosition position = new_test_position(width, height, with_threat_lists);
  evaluate_all(*position);
  return position;
}

inline TestPosition copy_test_position(const TestPosition& source) {
  TestPosition copy;
  *copy.node = *source.node;
  *copy.engine_candidates = *source.engine_candidates;
  *copy.opponent_candidates = *source.opponent_candidates;
  *copy.engine_threats = *source.engine_threats;
  *copy.opponent_threats = *source.opponent_threats;
  copy.link();
  return copy;
}

// Places (or, with EMPTY_CELL, removes) a cell's content and updates the position fully.
inline void put_cell(TestPosition& position, int x, int y, CellValue value) {
  CellValue& cell = position->board[board_index(x, y)];
  if (cell != EMPTY_CELL) --position->stone_count;
  if (value != EMPTY_CELL) ++position->stone_count;
  cell = value;
  apply_stone(x, y, *position);
}
