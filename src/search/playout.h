// Playout: a short random continuation of a position on a throw-away copy.
#pragma once

#include <cstdint>

struct SearchGraph;
struct TreeNode;

// Moves simulated in playouts since the program started; read by the benchmark.
extern uint64_t playout_count;
extern uint64_t playout_stones;

// Draws a slot with probability score / weight_sum (one next_random call).
int pick_weighted_child(const TreeNode& node);

// The same for black under renju: a drawn cell that black may not play leaves the node's entries
// and the draw is repeated; -1 when none is left.
int pick_allowed_child(TreeNode& node);

// Plays the leaf out on a scratch copy: each side takes one of the best cells of the side that
// moved last, for at most 50 moves. 2: the engine wins, 0: the opponent wins, 1: undecided.
// The leaf is only read; the scratch copy counts in the leaf's graph while the playout runs.
int playout(SearchGraph& graph, const TreeNode* leaf);
