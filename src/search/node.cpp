#include "search/node.h"

#include <cstring>

#include "eval/apply.h"
#include "search/expand.h"

TranspositionMap transposition_map;
int32_t node_count = 0;

TreeNode* allocate_node(bool with_threat_lists) {
  TreeNode* node = new TreeNode;
  node->last_mover = OPPONENT_STONE;
  node->win_rate = 1.0f;
  node->weight_sum = 0;
  for (TreeNode*& parent : node->parents) parent = nullptr;
  node->parent_count = 0;
  for (TreeNode*& child : node->children) child = nullptr;
  node->child_count = 0;
  node->wins = 0;
  node->losses = 0;
  node->visits = 0;
  node->has_threat_lists = with_threat_lists ? 1 : 0;
  node->stone_count = 0;
  node->engine_candidates = new CandidateList;
  node->opponent_candidates = new CandidateList;
  node->engine_threats = with_threat_lists ? new ThreatList : nullptr;
  node->opponent_threats = with_threat_lists ? new ThreatList : nullptr;
  ++node_count;
  return node;
}

void free_node_record(TreeNode* node) {
  delete node;
}

bool boards_equal(const TreeNode& a, const TreeNode& b) {
  for (int x = 0; x < board_width; ++x) {
    if (std::memcmp(a.board + x * MAX_SIDE, b.board + x * MAX_SIDE, board_height) != 0) {
      return false;
    }
  }
  return true;
}

namespace {

// Copies what a position of the current board size uses of a ThreatList: the order and the
// positions of its N cells, every class and the fill count.
void copy_threat_list(ThreatList& to, const ThreatList& from) {
  const size_t cells = static_cast<size_t>(board_width) * board_height;
  std::memcpy(to.threat_order, from.threat_order, cells * sizeof(int16_t));
  std::memcpy(to.threat_pos, from.threat_pos, cells * sizeof(int16_t));
  std::memcpy(to.classes, from.classes, sizeof to.classes);
  to.fill_count = from.fill_count;
}

// Removes one parent link from child: the last valid parent takes the freed place.
void detach_parent(TreeNode* child, const TreeNode* parent) {
  const int last = child->parent_count - 1;
  for (int p = 0; p < child->parent_count; ++p) {
    if (child->parents[p] == parent) child->parents[p] = child->parents[last];
  }
  child->parent_count = static_cast<int8_t>(last);
  child->parents[last] = nullptr;
}

// Drops the link of one child slot: a child that hangs only below node is released with
// everything that hangs only below it; a shared child just loses node as a parent.
void drop_child_link(TreeNode* node, int slot) {
  TreeNode* child = node->children[slot];
  if (child == nullptr) return;
  node->children[slot] = nullptr;
  if (child->parent_count == 1) {
    release_node(child);
    free_node_record(child);
  } else {
    detach_parent(child, node);
  }
}

// The first node of the map with the same board as fresh that can take one more parent, or null;
// `after` receives the place behind the last entry with fresh's key, where fresh would go.
TreeNode* find_transposition(const TreeNode& fresh, TranspositionMap::iterator& after) {
  auto [first, last] = transposition_map.equal_range(fresh.engine_candidates->signature);
  after = last;
  for (auto it = first; it != last; ++it) {
    TreeNode* found = it->second;
    // A node with all parent places taken cannot be shared; the next equal position may be.
    if (found->parent_count < MAX_PARENTS && boards_equal(*found, fresh)) return found;
  }
  return nullptr;
}

// Frees a node that was never linked below itself nor entered in the map.
void discard_fresh_node(TreeNode* node) {
  delete node->engine_candidates;
  delete node->opponent_candidates;
  delete node->engine_threats;
  delete node->opponent_threats;
  free_node_record(node);
  --node_count;
}

}  // namespace

bool make_child(TreeNode* node, int slot, bool force, int32_t* long_sequence) {
  // Step 1. Refuse a move without value or one that completes five: the node keeps only its
  // first entry, and nodes made for the cut-off slots leave with it.
  const ChildEntry entry = node->entries[slot];
  if (!force && (entry.score < 2 || entry.score > WIN_THRESHOLD)) {
    for (int i = 1; i < node->child_count; ++i) drop_child_link(node, i);
    node->child_count = 1;
    return false;
  }

  // Step 2. Copy the position.
  TreeNode* child = allocate_node(true);
  child->stone_count = node->stone_count;
  std::memcpy(child->board, node->board, sizeof child->board);
  *child->engine_candidates = *node->engine_candidates;
  *child->opponent_candidates = *node->opponent_candidates;
  copy_threat_list(*child->engine_threats, *node->engine_threats);
  copy_threat_list(*child->opponent_threats, *node->opponent_threats);
  node->children[slot] = child;
  child->parents[0] = node;
  child->parent_count = 1;

  // Step 3. Play the move on the copy.
  const int x = move_x(entry.move);
  const int y = move_y(entry.move);
  const CellValue mover = static_cast<CellValue>(10 / node->last_mover);
  child->last_mover = mover;
  ++child->stone_count;
  child->board[board_index(x, y)] = mover;
  apply_stone_in_node(x, y, *child);

  // Step 4. A position reached before is shared instead of being kept twice.
  TranspositionMap::iterator place;
  if (TreeNode* found = find_transposition(*child, place)) {
    discard_fresh_node(child);
    node->children[slot] = found;
    found->parents[found->parent_count++] = node;
    return true;
  }

  // Step 5. A new position is expanded before anything can reach it.
  const int unfit = expand_node(child, 0.04f, 0.3f);
  if (unfit > 0 && long_sequence != nullptr) *long_sequence = unfit;
  transposition_map.emplace_hint(place, child->engine_candidates->signature, child);
  return true;
}

void release_node(TreeNode* node) {
  for (int i = 0; i < node->child_count; ++i) drop_child_link(node, i);
  unmap_node(node);
  delete node->engine_candidates;
  delete node->opponent_candidates;
  node->engine_candidates = nullptr;
  node->opponent_candidates = nullptr;
  if (node->has_threat_lists) {
    delete node->engine_threats;
    delete node->opponent_threats;
    node->engine_threats = nullptr;
    node->opponent_threats = nullptr;
  }
  --node_count;
}

void unmap_node(TreeNode* node) {
  auto [first, last] = transposition_map.equal_range(node->engine_candidates->signature);
  for (auto it = first; it != last; ++it) {
    if (it->second == node) {
      transposition_map.erase(it);
      return;
    }
  }
}

void release_children(TreeNode* node) {
  for (int i = 0; i < node->child_count; ++i) drop_child_link(node, i);
}
