// From-scratch cross-check of a position's incremental evaluation, for tests and debug builds.
// Deliberately naive and independent of the tuned routines it checks.
#pragma once

#include <cstdint>
#include <string>

#include "rules/rules.h"
#include "types.h"

struct Position;
struct CandidateList;
struct ThreatList;

// Scores of cell (x, y) recomputed window by window straight from the weights.
void reference_cell_scores(const CellValue* board, Geometry geometry, const GameRule& rule, int x,
                           int y, int32_t& engine_score, int32_t& opponent_score);

// Threat classes of cell (x, y) recomputed from the window and run rules.
void reference_cell_classes(const CellValue* board, Geometry geometry, const GameRule& rule, int x,
                            int y, int8_t& engine_class, int8_t& opponent_class);

// A second way to re-score after a stone, for comparison with change_cell: adjusts the scores of
// the empty cell (cx, cy) for the one line (direction index) through the stone at (sx, sy), from
// the windows through both.
void rescore_cell_on_line(int cx, int cy, int sx, int sy, int direction, Position& position);

// Empty when the list's fill is complete, its signature is the wrapped sum of the board cells'
// scores that count, and its ring_count candidates are empty cells of the board that carry the
// band of their score and distinct keys smaller in size than the key counter; otherwise what is
// wrong. The order the keys give is compared with a plain ring by the tests.
std::string check_candidate_list(const CandidateList& list, const CellValue* board);

// Empty when threat_order is a permutation of the board's cells in non-increasing class order
// and threat_pos is its inverse.
std::string check_threat_list(const ThreatList& list);

// Empty when every score, class, signature, ring, threat order and the stone count of the
// position agree with a from-scratch evaluation of its board and with the lists' invariants;
// otherwise a description of the first disagreement. Which cells are candidates depends on the
// position's history and is not checked beyond the invariants (empty, distinct, ordered).
std::string check_evaluation(const Position& position);
