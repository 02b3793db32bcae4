// The guided search, the engine's default: a Monte-Carlo graph search over lean nodes (their
// statistics and moves, search/lean_graph.h) on one walked position (search/walk.h). The
// pattern network gives a node's moves their priors and values new nodes; the threat view gives
// the forced answers (a five to block, an open three to stop) and finds the fours that the
// proofs read, inside the graph: a new node whose side to move wins by fours, or a visited one
// that wins by threats, is proven, and what is proven backs up (a move that leaves the opponent
// lost wins; a node whose every move loses is lost). INFO design_search 1 plays the design's
// search instead.
#pragma once

#include <cstdint>

#include "position/position.h"
#include "search/driver.h"
#include "search/lean_graph.h"

// The moves the root may play when its caller narrowed them (a defence against the opponent's
// proven win): board indexes.
struct RootMoves {
  int count = 0;
  int16_t cells[MAX_LEAN_EDGES] = {};
};

// What the search thinks of one root move.
struct GuidedMove {
  int cell;         // board index
  uint32_t visits;  // descents through the move
  float win_rate;   // the mover's chance after it, 0 .. 1 (0.5 unsearched)
  int8_t known;     // 1: the move wins; -1: it loses; 0: not known
  float prior;      // the policy's share
};

// Whether a search may run: the guided search is on and the network's weights are loaded.
bool guided_search_active();

// The memory the guided graph may fill: the search's memory (search_memory_bytes) less the
// process's footprint besides the graph and a reserve; 0 when nothing fits (the graph then holds
// a handful of nodes, recycled as it goes).
int64_t guided_graph_bytes(int64_t footprint_bytes);

// Searches root, with to_move to play, within the limits and the control (its time, its stop
// request, max_node as limits.new_node_cap; node_limit and map_size_cap are not read: the graph
// holds what its arenas hold). The graph is resized first when graph_bytes differs from what it
// holds, which empties it; otherwise what it holds below root from earlier searches stays.
// allowed, when given, is the root's moves. Returns the iterations it ran.
int64_t run_guided_search(LeanGraph& graph, int64_t graph_bytes, const Position& root,
                          CellValue to_move, const RootMoves* allowed, const SearchLimits& limits,
                          const SearchControl& control = {});

// The same for exactly `iterations` iterations (fewer when the root is settled), without a
// clock, for tests and benchmarks: a run depends only on the position, the graph and the limits.
int64_t run_guided_iterations(LeanGraph& graph, int64_t graph_bytes, const Position& root,
                              CellValue to_move, const RootMoves* allowed, int64_t iterations);

// The root's moves as the graph holds them, in the order of their priors; 0 when the graph holds
// no expanded root. moves has room for MAX_LEAN_EDGES.
int guided_root_moves(const LeanGraph& graph, const Position& root, CellValue to_move,
                      GuidedMove* moves);

// The descents through the root (the graph's count, earlier searches' included).
uint32_t guided_root_visits(const LeanGraph& graph, const Position& root, CellValue to_move);

// The move to play: one that wins, else the most visited of those not known to lose (all when
// every one loses), the higher prior among equals. -1 when the graph holds no expanded root.
int guided_choice(const LeanGraph& graph, const Position& root, CellValue to_move);

// After the root move `cell`, the most visited replies as far as the graph goes: writes up to
// `room` board indexes (the move first) and returns how many.
int guided_line(const LeanGraph& graph, const Position& root, CellValue to_move, int cell,
                int16_t* line, int room);

// Figures of the searches of this process, for benchmarks.
struct GuidedCounters {
  int64_t iterations;
  int64_t expansions;
  int64_t fours_proofs;    // attempts at new nodes
  int64_t threats_proofs;  // attempts at visited nodes
  int64_t proven;
};
extern GuidedCounters guided_counters;
