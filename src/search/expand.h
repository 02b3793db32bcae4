// Node expansion: which moves the search considers in a position.
#pragma once

struct TreeNode;

// The tree's expansion: a candidate joins the entries while its score is above TREE_MIN_SHARE of
// the entries' running sum and above TREE_MIN_RATIO of the best score. A playout, which follows
// one line rather than weighing answers, takes fewer (playout.cpp).
constexpr float TREE_MIN_SHARE = 0.04f;
constexpr float TREE_MIN_RATIO = 0.3f;

// Fills the node's ChildEntries, child_count and weight_sum with the moves of the side to move:
// an immediate win alone, else a threat sequence, else the best candidates that pass the
// min_share / min_ratio tests followed by the remaining threat cells. At most MAX_CHILDREN
// entries are written; a node without candidates gets child_count 0. Returns the length of a
// threat sequence that the node could not hold whole, 0 when everything fit. Under renju a black
// side to move gets no forbidden point (see drop_forbidden_entries) unless keep_forbidden: a
// playout plays its entries with the other colour and tests its picks itself.
int expand_node(TreeNode* node, float min_share, float min_ratio, bool keep_forbidden = false);

// The length of the threat sequence that expand_node makes the node's only entries (fours to
// answer, threes to answer with the fours around them); 0 when there is none.
int threat_sequence_of(const TreeNode& node);

// Keeps the entries whose keep[i] is true, in their order, and sets weight_sum and the priors
// again. The node must have
// no children (release them first). Returns how many are left.
int keep_entries(TreeNode* node, const bool* keep);

// Removes the entries black may not play and sets weight_sum and the priors again; when none is
// left, the best candidate of the node's list that black may play becomes the only entry (none
// when every empty cell is forbidden).
void drop_forbidden_entries(TreeNode* node);
