// Threat solver: proves wins by continuous fours (VCF) or by fours and open threes (VCT) on a
// compact copy of a board, under the rule in force.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "rules/rules.h"
#include "types.h"

// FOURS: every attacking move makes a four. THREATS: fours and open threes; the defender's
// blocks and its own fours are all tried against every three.
enum class ProofKind : uint8_t { FOURS, THREATS };

// Budget of one proof attempt. max_depth counts the attacker's moves before the final five.
// The deadline and the stop flag (when given: a value above 0 stops) are read every few hundred
// nodes; time_point::max() means no deadline.
struct SolverLimits {
  int max_depth;
  int64_t max_nodes;
  std::chrono::steady_clock::time_point deadline;
  const std::atomic<int32_t>* stop = nullptr;
};

// proven: the attacker, to move, wins whatever the defender does; (x, y) is the first move of
// the proof (-1, -1 otherwise). exhausted: the budget ended the attempt, so "not proven" means
// "not known" rather than "no such win within max_depth".
struct SolverResult {
  bool proven;
  bool exhausted;
  int x;
  int y;
  int64_t nodes;
};

// Cumulative figures of the process's solver calls, for benchmarks.
struct SolverCounters {
  int64_t calls;
  int64_t nodes;
  int64_t proven;
};
extern SolverCounters solver_counters;

// What one proof has spent of its limits (SolverLimits, FoursLimits). aborted: a limit ended it.
struct ProofBudget {
  int64_t nodes;
  int64_t max_nodes;
  std::chrono::steady_clock::time_point deadline;
  const std::atomic<int32_t>* stop;
  bool aborted;
};

// Tries to prove a win for attacker (ENGINE_STONE or OPPONENT_STONE), which is to move on the
// board (cells at x * MAX_SIDE + y, BLOCKED_CELL allowed) of width x height cells.
SolverResult solve_threats(const CellValue* board, int width, int height, CellValue attacker,
                           const GameRule& rule, ProofKind kind, const SolverLimits& limits);

// Whether the attacker's stone on the empty cell (x, y) starts such a proof: it completes five,
// or it leaves the defender no five and every reply still loses within max_depth - 1 further
// attacking moves. (x, y) is the cell itself when proven.
SolverResult solve_after_move(const CellValue* board, int width, int height, int x, int y,
                              CellValue attacker, const GameRule& rule, ProofKind kind,
                              const SolverLimits& limits);

// Limits with no deadline.
SolverLimits solver_limits(int max_depth, int64_t max_nodes);

// True when a stone of side on the empty cell (x, y) makes a winning line under the rule.
bool solver_makes_five(const CellValue* board, int width, int height, int x, int y, CellValue side,
                       const GameRule& rule);

// True when black may not play the empty cell (x, y) under renju: overline, two fours, or two
// open threes (a three is open only through a four point that is itself allowed), unless the
// move makes exactly five.
bool solver_forbidden_for_black(const CellValue* board, int width, int height, int x, int y,
                                const GameRule& rule);

// Counts a position looked at and tells whether the proof must end. The clock and the stop flag
// are read every 256 positions only: reading the clock costs as much as a position.
inline bool over_budget(ProofBudget& budget) {
  if (++budget.nodes > budget.max_nodes) budget.aborted = true;
  if ((budget.nodes & 255) == 0) {
    if (budget.stop != nullptr && budget.stop->load() > 0) budget.aborted = true;
    if (budget.deadline != std::chrono::steady_clock::time_point::max() &&
        std::chrono::steady_clock::now() >= budget.deadline) {
      budget.aborted = true;
    }
  }
  return budget.aborted;
}
