// The guided search's graph: lean nodes that hold statistics and their moves, found by a 64-bit
// key of the board and the side to move. No node holds a board: the search walks one position
// from the root along each descent. The graph lives in two arenas sized once from the memory it
// may fill; when either is full, the nodes visited longest ago give their room back.
#pragma once

#include <cstdint>

#include "types.h"

// What is known of a node's side to move.
constexpr int8_t LEAN_UNKNOWN = 0;
constexpr int8_t LEAN_WIN = 1;
constexpr int8_t LEAN_LOSS = -1;

// The most moves one node keeps.
constexpr int MAX_LEAN_EDGES = 40;

// One move of a node. Its statistics are those of the descents through this edge, so that a
// choice among a node's moves reads one contiguous array: value is their mean result for the
// side that plays the move (0 loss, 0.5 draw, 1 win). child is the slot (plus one) of the node
// the move led to when last seen; the slot may have been given to another position since, which
// its key tells (lean_child). solved mirrors the child's proven state as the mover sees it.
struct LeanEdge {
  uint16_t cell;    // board index
  uint16_t prior;   // the policy's share, in 1/65535
  uint32_t child;   // 0: none yet
  uint32_t visits;  // descents through the edge
  float value;      // mean result for the mover; meaningless while visits is 0
};
static_assert(sizeof(LeanEdge) == 16);

// One position. key 0 marks a free slot. visits and value_sum count every descent that reached
// the node, along any path; value_sum holds results for the node's side to move. edge_count is 0
// until the node is expanded (its moves weighed); the edges then live at edges[edge_first ...).
// stamp is the graph's clock when a descent last passed: the oldest nodes go first when room is
// needed.
struct LeanNode {
  uint64_t key;
  double value_sum;
  uint32_t visits;
  uint32_t edge_first;
  uint32_t stamp;
  uint8_t edge_count;
  int8_t proven;         // LEAN_WIN / LEAN_LOSS for the side to move, LEAN_UNKNOWN
  uint8_t proven_plies;  // plies to the five when proven, capped at 255
  uint8_t flags;         // LEAN_* flags below
  float network_value;   // the network's value for the side to move when the node was made
  uint32_t spare;
};
static_assert(sizeof(LeanNode) == 40);

// flags: the node's moves were cut to answers of a threat (the edges are all the node has);
// what the proofs by fours and by threats tried so far.
constexpr uint8_t LEAN_FORCED = 1;
constexpr uint8_t LEAN_FOURS_TRIED = 2;
constexpr uint8_t LEAN_THREATS_LEVEL_SHIFT = 4;  // bits 4..7: how many threat proofs were tried

// The graph of one game. Slots of the node arena are found from a key by a short probe; edges
// are blocks of the edge arena, recycled through free lists by their length. The arenas are
// pages taken zeroed from the system (platform.h), resident only where the search touched them;
// the graph owns them (lean_graph_release gives them back) and is not copied.
struct LeanGraph {
  LeanNode* nodes = nullptr;
  LeanEdge* edges = nullptr;
  uint64_t* edge_marks = nullptr;  // a sweep's scratch: a bit per edge slot in use
  // A bit per NODE_CHUNK bytes of the node arena, set before a node there is first written: a
  // chunk without it holds only free slots, which are found without reading them, so that a
  // fresh page's first touch is a write (one page fault, not a read and then a write).
  uint64_t* node_chunks = nullptr;
  uint32_t node_slots = 0;
  uint32_t edge_slots = 0;
  uint32_t edge_top = 0;                         // edges below are handed out or free
  uint32_t free_edges[MAX_LEAN_EDGES + 1] = {};  // [length]: first free block + 1, 0: none
  uint32_t clock = 1;                            // advanced once a descent
  int64_t live_nodes = 0;
  int64_t live_edges = 0;      // edges of the blocks handed out
  int64_t recycled_nodes = 0;  // nodes whose room was given to others, for figures
  int64_t bytes = 0;           // what the arenas were sized to

  LeanGraph() = default;
  LeanGraph(const LeanGraph&) = delete;
  LeanGraph& operator=(const LeanGraph&) = delete;
  ~LeanGraph();
};

// The key of a board hash (the position's) with its side to move.
uint64_t lean_key(uint64_t board_hash, CellValue to_move);

// Sizes the arenas to fit `bytes`; the graph is empty afterwards. Memory is taken as the search
// first touches it.
void lean_graph_reset(LeanGraph& graph, int64_t bytes);
// Drops every node; keeps the arenas, whose touched pages go back to the system.
void lean_graph_clear(LeanGraph& graph);
// Gives the arenas back.
void lean_graph_release(LeanGraph& graph);

// The slot (plus one) of the node with the key, 0 when the graph has none.
uint32_t lean_find(const LeanGraph& graph, uint64_t key);

// The node with the key, made fresh when the graph has none; the room is the oldest node's of
// the probe when no slot is free, never that of a node the current descent passed (stamped with
// the clock) nor the protected slot's. Returns its slot plus one; 0 when there is no room.
uint32_t lean_insert(LeanGraph& graph, uint64_t key, uint32_t protected_slot);

inline LeanNode& lean_node(LeanGraph& graph, uint32_t slot) {
  return graph.nodes[slot - 1];
}
inline const LeanNode& lean_node(const LeanGraph& graph, uint32_t slot) {
  return graph.nodes[slot - 1];
}

// The child slot of an edge when that slot still holds the position with child_key, else 0.
uint32_t lean_child(const LeanGraph& graph, const LeanEdge& edge, uint64_t child_key);

// Room for a node's `count` edges; false when the arena has none even after giving back the
// nodes visited longest ago (the protected slot's excepted). The edges are uninitialised.
bool lean_give_edges(LeanGraph& graph, uint32_t slot, int count, uint32_t protected_slot);

// Gives a node's edges back to the arena; the node is a leaf again.
void lean_drop_edges(LeanGraph& graph, uint32_t slot);

inline LeanEdge* lean_edges(LeanGraph& graph, const LeanNode& node) {
  return &graph.edges[node.edge_first];
}
inline const LeanEdge* lean_edges(const LeanGraph& graph, const LeanNode& node) {
  return &graph.edges[node.edge_first];
}

// Gives back the oldest nodes until at least `share` of the node arena is free (the protected
// slot's node and those of the current descent stay), then gathers the free edge slots into
// blocks anew, neighbours joined, so that freed room fits nodes of any number of moves. Returns
// how many nodes it freed.
int64_t lean_sweep(LeanGraph& graph, double share, uint32_t protected_slot);
