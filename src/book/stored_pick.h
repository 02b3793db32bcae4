// Stored move scores (from the learning files and the opening book) turned back into a cell.
#pragma once

#include <cstdint>

#include "eval/candidates.h"

// Shared by the two lookups and the pick, which never run at the same time. A lookup fills
// entries 0 .. n-1 and returns n; entries from n on are stale.
constexpr int MAX_STORED_MOVES = 100;
extern int32_t stored_move_scores[MAX_STORED_MOVES];

// Finds the first of the count stored scores that a candidate of the list carries and draws one
// cell of that score level with next_random. x and y are -1 when no stored score matches; then
// no number is drawn. The list is only read.
void pick_stored_move(const CandidateList& list, int count, int& x, int& y);
