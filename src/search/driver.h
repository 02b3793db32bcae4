// Search driver: selection, back-propagation, limits and the search loop.
#pragma once

#include <atomic>
#include <cstdint>

#include "search/node.h"

// Limits of one search, computed from the settings and the root when the search starts.
struct SearchLimits {
  int32_t node_limit;      // new nodes are made only while the graph has fewer nodes
  int32_t time_budget_ms;  // the search runs while less time has passed
  int32_t map_size_cap;    // ... and while the map has fewer entries (compared unsigned)
  int32_t new_node_cap =
      0;  // the search ends once it has made this many nodes (max_node); 0: no cap
};

// footprint_bytes: what the process holds besides its nodes, 0 when unknown. Where the footprint
// and the memory setting's node limit (12,000 bytes a node after a fixed reserve) would pass the
// memory limit, the node limit shrinks to what fits (0: no tree at all).
SearchLimits compute_search_limits(const TreeNode& root, int64_t footprint_bytes = 0);

// The limits of a turn's search on the root of the graph, with the process's footprint besides
// its nodes. The first call measures that footprint, so it is made just before the first search
// (a time budget alone comes from compute_search_limits).
SearchLimits turn_search_limits(const SearchGraph& graph, const TreeNode& root);

// What the process holds besides its search nodes, measured at the first call (made just before
// the first search, so that the network's weights and the book count in it); 0 where unknown.
int64_t search_footprint_bytes(const SearchGraph& graph);

// What one node really costs in memory: its record with the allocator's header and its map
// entry, and its position (with its four lists) with its header. A lean node saves the position.
constexpr int64_t POSITION_BYTES = sizeof(Position) + 16;
constexpr int64_t NODE_RECORD_BYTES = sizeof(TreeNode) + 16 + 64 + POSITION_BYTES;

// The memory the graph's nodes take, by NODE_RECORD_BYTES and POSITION_BYTES.
int64_t graph_bytes(const SearchGraph& graph);
// Room kept beside the nodes for what a turn allocates for a moment (learning file buffers).
constexpr int64_t TRANSIENT_BYTES = 1000000;

// The node limit that keeps footprint_bytes, TRANSIENT_BYTES and the nodes at NODE_RECORD_BYTES
// each under memory_limit: node_limit itself where that fits, never below 0.
int32_t fit_node_limit(int32_t node_limit, int64_t memory_limit, int64_t footprint_bytes);

// Seconds and microseconds (0 .. 999,999) of a clock that never goes back.
struct WallTime {
  int64_t seconds;
  int64_t microseconds;
};

WallTime read_wall_clock();

// a -= b, borrowing seconds until the microseconds are not negative.
void subtract_time(WallTime& a, const WallTime& b);

// Slot with the best upper-confidence value (first of equals), or -1 without ChildEntries.
int select_child(const TreeNode& node);

// Counts result (0, 1, 2 from the engine's side) in node and, through every parent link, in all
// its ancestors: an ancestor reached along k paths counts it k times.
void back_propagate(TreeNode* node, int result);

// What the caller gives one search: its stop request, the time its turn has already used, and
// where the search's notices go.
struct SearchControl {
  const std::atomic<int32_t>* stop = nullptr;  // a value above 0 asks the search to end
  int64_t spent_ms = 0;                        // comes off the time budget
  NoticeSink notice = nullptr;                 // none: the notices are dropped
  bool progress = false;                       // SEARCH_PROGRESS about twice a second
  // The search also ends once the time counted from the turn's start (spent_ms included) reaches
  // this, budget or not: a turn that searches several positions gives each a share of its time.
  int64_t end_ms = INT64_MAX;
};

// The memory the search may fill, in bytes: max_memory and hash_size (KB, at most
// MAX_HASH_SIZE_KB) each cap it when set, the smaller wins; with neither the tournament's 350 MB.
int64_t search_memory_bytes();

// The search of one turn below root, a node of the graph, within the limits, the stop request
// and the early stop. Returns at once when the root has at most one ChildEntry. Returns the
// iterations it ran.
int64_t run_search(SearchGraph& graph, TreeNode* root, const SearchLimits& limits,
                   const SearchControl& control = {});

// The same search for exactly `iterations` iterations, or fewer when the map cap or the early
// stop ends it; ignores the clock and the process's footprint and tells nothing, so a run depends
// only on the position, the settings and the random state. For tests and benchmarks. Returns the
// iterations run.
int64_t run_search_iterations(SearchGraph& graph, TreeNode* root, int64_t iterations);
