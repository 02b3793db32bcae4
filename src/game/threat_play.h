// The threat solver at the root, before the search: the engine's proven win, or a defence that
// narrows the root's moves against the opponent's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

struct SearchGraph;
struct TreeNode;

// What the threat solver decided at the root before the search: the engine's proven win, whose
// first move is (x, y), or a defence that cut the root's candidates down to `kept` moves.
enum class ThreatDecision : uint8_t { NONE, OWN_WIN, DEFENCE };
struct ThreatPlay {
  ThreatDecision decision;
  int x;
  int y;
  int candidates;
  int kept;
};

// Runs the threat solver on the root of the graph until end or until *stop is above 0: the
// engine's own win, by fours or by threats, is reported for playing; failing that, when defend
// is set and the opponent has one, the root's ChildEntries are cut to the moves after which the
// opponent's win is no longer proven (none cut when every move or none is such a move).
ThreatPlay threat_play(SearchGraph& graph, TreeNode* root,
                       std::chrono::steady_clock::time_point end, const std::atomic<int32_t>* stop,
                       bool defend = true);
