#include "search/playout.h"

#include "eval/apply.h"
#include "rules/rules.h"
#include "search/expand.h"
#include "search/node.h"

uint64_t playout_count = 0;
uint64_t playout_stones = 0;

namespace {

constexpr float PLAYOUT_MIN_SHARE = 0.1f;
constexpr float PLAYOUT_MIN_RATIO = 0.7f;
constexpr int PLAYOUT_MAX_MOVES = 50;

// The scratch node lives for the whole program and is reused by every playout: a playout then
// costs no allocation. It counts in a graph only while a playout uses it.
Position scratch_position;
TreeNode scratch_node;

TreeNode* take_scratch_node(SearchGraph& graph) {
  TreeNode* scratch = &scratch_node;
  scratch->position = &scratch_position;
  scratch->parent_count = 0;
  scratch->wins = scratch->losses = scratch->visits = 0;
  ++graph.node_count;
  return scratch;
}

}  // namespace

int pick_allowed_child(TreeNode& node) {
  while (node.child_count > 0) {
    const int slot = pick_weighted_child(node);
    const ChildEntry& entry = node.entries[slot];
    if (!is_forbidden(node.position->board, node.position->geometry,
                      board_index(move_x(entry.move), move_y(entry.move)), node.position->rule)) {
      return slot;
    }
    node.weight_sum -= entry.score;
    node.entries[slot] = node.entries[--node.child_count];
  }
  return -1;
}

int pick_weighted_child(const TreeNode& node) {
  int64_t r = next_random(static_cast<uint32_t>(node.weight_sum));
  for (int i = 0; i < node.child_count; ++i) {
    r -= node.entries[i].score;
    if (r < 0) return i;
  }
  return node.child_count - 1;
}

int playout(SearchGraph& graph, const TreeNode* leaf) {
  // Step 1. The scratch copy: board and scores only, no threat work.
  TreeNode* scratch = take_scratch_node(graph);
  Position& position = *scratch->position;
  copy_position(position, *leaf->position, false);

  // Step 2. Here last_mover holds the side to move, so the entries are the best cells of the
  // side that moved last: the cells the side to move takes away from it.
  position.last_mover = other_side(leaf->position->last_mover);
  expand_node(scratch, PLAYOUT_MIN_SHARE, PLAYOUT_MIN_RATIO, true);

  // Step 3. The continuation.
  const int cells = cell_count(position.geometry);
  ++playout_count;
  int moves = 0;
  bool go_on = scratch->child_count > 0 && position.stone_count < cells - 1 &&
               scratch->entries[0].score <= WIN_THRESHOLD - 1;
  const GameRule& rule = position.rule;
  while (go_on) {
    const CellValue mover = position.last_mover;
    const int slot = rule.renju && mover == rule.black ? pick_allowed_child(*scratch)
                                                       : pick_weighted_child(*scratch);
    if (slot < 0) break;  // black may play none of the cells
    const ChildEntry& entry = scratch->entries[slot];
    change_cell(position, move_x(entry.move), move_y(entry.move), mover, Update::CANDIDATES);
    position.last_mover = other_side(mover);
    expand_node(scratch, PLAYOUT_MIN_SHARE, PLAYOUT_MIN_RATIO, true);
    ++moves;
    go_on = scratch->child_count > 0 && scratch->entries[0].score >= 2 &&
            scratch->entries[0].score <= WIN_THRESHOLD - 1 && moves < PLAYOUT_MAX_MOVES;
  }
  playout_stones += moves;

  // Step 4. The side that moved last wins when it holds a cell that completes five.
  int result = RESULT_DRAW;
  if (scratch->child_count > 0 && scratch->entries[0].score > WIN_THRESHOLD) {
    result = position.last_mover == OPPONENT_STONE ? RESULT_WIN : RESULT_LOSS;
  }

  --graph.node_count;
  return result;
}
