// Node expansion: which moves the search considers in a position.
#pragma once

struct TreeNode;

// Fills the node's ChildEntries, child_count and weight_sum with the moves of the side to move:
// an immediate win alone, else a threat sequence, else the best candidates that pass the
// min_share / min_ratio tests followed by the remaining threat cells. At most MAX_CHILDREN
// entries are written; a node without candidates gets child_count 0. Returns the length of a
// threat sequence that the node could not hold whole, 0 when everything fit.
int expand_node(TreeNode* node, float min_share, float min_ratio);
