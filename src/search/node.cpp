#include "search/node.h"

#include "eval/apply.h"
#include "search/expand.h"

TreeNode* allocate_node(SearchGraph& graph, bool with_threat_lists) {
  TreeNode* node = new TreeNode;
  node->position = new Position;
  node->win_rate = 1.0f;
  node->weight_sum = 0;
  for (TreeNode*& parent : node->parents) parent = nullptr;
  node->parent_count = 0;
  for (TreeNode*& child : node->children) child = nullptr;
  node->child_count = 0;
  node->proof = PROOF_UNTRIED;
  node->wins = 0;
  node->losses = 0;
  node->visits = 0;
  node->position->last_mover = OPPONENT_STONE;
  node->position->stone_count = 0;
  node->position->has_threat_lists = with_threat_lists;
  ++graph.node_count;
  return node;
}

void free_node_record(TreeNode* node) {
  delete node->position;
  delete node;
}

namespace {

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
void drop_child_link(SearchGraph& graph, TreeNode* node, int slot) {
  TreeNode* child = node->children[slot];
  if (child == nullptr) return;
  node->children[slot] = nullptr;
  if (child->parent_count == 1) {
    release_node(graph, child);
    free_node_record(child);
  } else {
    detach_parent(child, node);
  }
}

// The first node of the map with the same board as fresh that can take one more parent, or null;
// `after` receives the place behind the last entry with fresh's key, where fresh would go.
TreeNode* find_transposition(SearchGraph& graph, const TreeNode& fresh,
                             TranspositionMap::iterator& after) {
  auto [first, last] = graph.map.equal_range(fresh.position->engine_candidates.signature);
  after = last;
  for (auto it = first; it != last; ++it) {
    TreeNode* found = it->second;
    // A node with all parent places taken cannot be shared; the next equal position may be.
    if (found->parent_count >= MAX_PARENTS) continue;
    if (boards_equal(*found->position, *fresh.position)) return found;
  }
  return nullptr;
}

// Frees a node that was never linked below itself nor entered in the map.
void discard_fresh_node(SearchGraph& graph, TreeNode* node) {
  free_node_record(node);
  --graph.node_count;
}

}  // namespace

bool make_child(SearchGraph& graph, TreeNode* node, int slot, bool force, int32_t* long_sequence) {
  // Step 1. Refuse a move without value or one that completes five: the node keeps only its
  // first entry, and nodes made for the cut-off slots leave with it.
  const ChildEntry entry = node->entries[slot];
  if (!force && (entry.score < 2 || entry.score > WIN_THRESHOLD)) {
    for (int i = 1; i < node->child_count; ++i) drop_child_link(graph, node, i);
    node->child_count = 1;
    return false;
  }

  // Step 2. Copy the position.
  TreeNode* child = allocate_node(graph, true);
  copy_position(*child->position, *node->position, true);
  node->children[slot] = child;
  child->parents[0] = node;
  child->parent_count = 1;

  // Step 3. Play the move on the copy.
  change_cell(*child->position, move_x(entry.move), move_y(entry.move),
              other_side(node->position->last_mover));

  // Step 4. A position reached before is shared instead of being kept twice.
  TranspositionMap::iterator place;
  if (TreeNode* found = find_transposition(graph, *child, place)) {
    discard_fresh_node(graph, child);
    node->children[slot] = found;
    found->parents[found->parent_count++] = node;
    return true;
  }

  // Step 5. A new position is expanded before anything can reach it.
  const int unfit = expand_node(child, TREE_MIN_SHARE, TREE_MIN_RATIO);
  if (unfit > 0 && long_sequence != nullptr) *long_sequence = unfit;
  graph.map.emplace_hint(place, child->position->engine_candidates.signature, child);
  return true;
}

void release_node(SearchGraph& graph, TreeNode* node) {
  for (int i = 0; i < node->child_count; ++i) drop_child_link(graph, node, i);
  unmap_node(graph, node);
  --graph.node_count;
}

void unmap_node(SearchGraph& graph, TreeNode* node) {
  auto [first, last] = graph.map.equal_range(node_key(*node));
  for (auto it = first; it != last; ++it) {
    if (it->second == node) {
      graph.map.erase(it);
      return;
    }
  }
}

void release_children(SearchGraph& graph, TreeNode* node) {
  for (int i = 0; i < node->child_count; ++i) drop_child_link(graph, node, i);
}

int slot_of_child(const TreeNode& parent, const TreeNode* child) {
  for (int i = 0; i < parent.child_count; ++i) {
    if (parent.children[i] == child) return i;
  }
  return -1;
}
