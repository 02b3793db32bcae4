// Tree nodes of the search graph and the transposition map that finds positions again.
#pragma once

#include <cstdint>
#include <map>

#include "position/position.h"
#include "types.h"

constexpr int MAX_PARENTS = 8;
constexpr int MAX_CHILDREN = 35;

// One candidate move of the side to move. The upper 16 bits of move are never read.
struct ChildEntry {
  uint32_t move;
  int32_t score;  // the cell's score in the mover's list when the node was expanded
  float prior;    // score / weight_sum
};
static_assert(sizeof(ChildEntry) == 12);

// Proof attempts for the side to move are made once each per node, fours first and threats
// later, as the search keeps coming back to it.
enum NodeProof : int8_t { PROOF_UNTRIED = 0, PROOF_NO_FOURS = 1, PROOF_NONE = 2, PROOF_WIN = 3 };

constexpr int8_t SOLVED_WIN = 1;
constexpr int8_t SOLVED_LOSS = -1;

// One position of the graph with its statistics. A node lives while it has a parent; the root
// has none. children[i] is non-null only for i < child_count, and every parent/child link is
// mirrored exactly once. The position's threat lists are kept for every node of the graph.
struct TreeNode {
  float win_rate;  // 0.0 .. 2.0 from position.last_mover's point of view
  int32_t weight_sum;
  TreeNode* parents[MAX_PARENTS];
  int8_t parent_count;
  TreeNode* children[MAX_CHILDREN];
  int8_t child_count;
  int8_t proof;  // NodeProof: what a threat proof attempt showed for the side to move
  ChildEntry entries[MAX_CHILDREN];
  int32_t wins;
  int32_t losses;
  int32_t visits;
  Position* position;
};

inline int32_t node_key(const TreeNode& node) {
  return node.position->engine_candidates.signature;
}

// Signature of a node's engine_candidates -> node; equal keys are kept oldest first.
using TranspositionMap = std::multimap<int32_t, TreeNode*>;

// The nodes of one game's search: the map that finds positions again, and how many nodes live.
// Every node is allocated and released through its graph; the root and nodes made outside the
// search (a test's, a retired root) count too, and a playout's scratch node while it runs.
struct SearchGraph {
  TranspositionMap map;
  int32_t node_count = 0;
};

// Allocates a node with fresh statistics, no links and a position whose board and lists are
// not yet written (the engine to move, no stones); counts it in the graph. with_threat_lists
// says whether the position keeps threat lists.
TreeNode* allocate_node(SearchGraph& graph, bool with_threat_lists);

// Frees the record of a node that release_node already took out of the graph.
void free_node_record(TreeNode* node);

// Makes ChildEntry slot of node into a child node of the graph; false when the entry was
// refused. A position the graph holds already is shared. When the expansion of a new child meets a
// threat sequence longer than a node holds, its length goes to *long_sequence (left alone
// otherwise).
bool make_child(SearchGraph& graph, TreeNode* node, int slot, bool force,
                int32_t* long_sequence = nullptr);

// Detaches node from the graph below it and from the map; one node less.
void release_node(SearchGraph& graph, TreeNode* node);

// Releases every child of node that has no other parent (with what hangs only below it),
// detaches the others from node, and clears node's child slots.
void release_children(SearchGraph& graph, TreeNode* node);

// Erases the node's map entry under its current signature, if it has one.
void unmap_node(SearchGraph& graph, TreeNode* node);

// The slot of parent whose child node is child; -1 when none.
int slot_of_child(const TreeNode& parent, const TreeNode* child);
