// A win by continuous fours proven on the walked position itself: every attacking move makes a
// four (or better), every reply is a block, and the moves come from the position's threat view,
// which follows each stone there and back. Nothing of the board is copied.
#pragma once

#include <cstdint>

#include "rules/rules.h"

struct Position;
struct ThreatView;

// Budget of one proof. max_depth counts the attacker's fours before the five, as solve_threats
// counts them; max_nodes counts the positions looked at, both sides'.
struct FoursLimits {
  int max_depth;
  int64_t max_nodes;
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
