// Wins by continuous fours, and by fours and open threes, proven on the walked position itself:
// the moves come from the position's threat view, which follows each stone there and back.
// Nothing of the board is copied.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "rules/rules.h"

struct Position;
struct ThreatView;

// Budget of one proof. max_depth counts the attacker's moves before the five, as solve_threats
// counts them; max_nodes counts the positions looked at, both sides' (and among threats each
// reply weighed against an open three). The deadline and the stop flag (a value above 0 stops)
// are read every few hundred nodes.
struct FoursLimits {
  int max_depth;
  int64_t max_nodes;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<int32_t>* stop = nullptr;
};

// proven: the attacker, to move, wins by fours within max_depth whatever the defender does; cell
// is the first move (board index; a five when it has one), -1 otherwise. exhausted: the node
// budget ended the attempt, so "not proven" means "not known". plies: stones until the five,
// both sides' and the five's, along the proof against the longest defence it met (1: a five at
// once); 0 when not proven.
struct FoursResult {
  bool proven;
  bool exhausted;
  int cell;
  int64_t nodes;
  int plies;
};

// Tries to prove a win by fours for attacker (ENGINE_STONE or OPPONENT_STONE), to move on the
// position, whose view describes its board (position/threat_view.h). The stones are placed and
// taken off again through change_cell with Update::BOARD and the view: the position and the view
// are afterwards exactly as they were, the side that moved last included. Under renju black never
// plays a forbidden point, as attacker or as defender (a black defender whose only blocks are
// forbidden loses); under caro a block beyond either end of the five counts too.
FoursResult prove_fours(Position& position, ThreatView& view, CellValue attacker,
                        const FoursLimits& limits);

// The same for a win by threats: the attacker plays fours and open threes (a stone after which
// one more makes an open four). The defender answers a four by its blocks, and an open three by
// its own fours and by every cell that leaves the attacker no four that it cannot block; every
// other answer loses to such a four. Under renju a black attacker's four counts as unblockable
// only on a cell that the patterns alone do not make forbidden. A proof is a win against every
// defence.
FoursResult prove_threats(Position& position, ThreatView& view, CellValue attacker,
                          const FoursLimits& limits);
