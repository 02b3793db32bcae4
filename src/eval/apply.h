// The changes of a position: the one operation by which a cell of a Position changes, with the
// re-evaluation that keeps its scores, candidate lists and threat lists current.
#pragma once

#include <cstdint>

#include "rules/rules.h"
#include "types.h"

struct NetState;
struct Position;
struct ThreatView;

// How much of a position's derived state a change keeps current.
enum class Update : uint8_t {
  // Scores, both candidate lists, both threat lists when the position keeps them, and the lists'
  // keys renumbered ahead of need, so that the copies made below the position never run out.
  ALL,
  // Scores and the candidate lists alone, for a playout's throw-away copy: a position that kept
  // threat lists stops keeping them.
  CANDIDATES,
  // The board, its stone count and the side that moved last alone: a walk that follows the
  // stones of positions evaluated elsewhere (the guided search's descent through its nodes). The
  // position's scores and lists are left as they were and no longer describe its board.
  BOARD,
};

// An empty board of the geometry under the rule, evaluated, with the engine to move.
void make_empty_position(Position& position, Geometry geometry, const GameRule& rule,
                         bool with_threat_lists);

// Initial fill of fresh lists: scores (and classes, when kept) of every cell, both signatures.
void evaluate_all(Position& position);

// Cell (x, y) of the board becomes value: a stone of a side (ENGINE_STONE or OPPONENT_STONE) on
// an empty cell, which then becomes the side that moved last; BLOCKED_CELL on an empty cell; or
// EMPTY_CELL on an occupied one (the side that moved last stays). The cell must be on the board
// and the change one of these. A network state given as network, which describes the position's
// board before the change, follows it (net/net.h); so does a threat view given as threats, under
// every update mode (position/threat_view.h).
void change_cell(Position& position, int x, int y, CellValue value, Update update = Update::ALL,
                 NetState* network = nullptr, ThreatView* threats = nullptr);

// The position judged under another rule: evaluated again from an empty board, stone by stone.
void change_rule(Position& position, const GameRule& rule);

// Two steps of change_cell that the reference re-scoring of the checks (eval/check.h) takes too.
// Under any rule but freestyle, a five may hang on the cell beyond it (an overline's sixth stone,
// caro's blocking end): the empty cell just beyond each run of four or more stones of one side
// that starts next to (x, y) is scored again in full; it is the only cell out of the change's
// reach whose five the change can touch.
void score_five_away(int x, int y, Position& position);
// Classification reaches five steps, scoring four: a change also touches these eight classes.
void classify_five_away(int x, int y, Position& position);
