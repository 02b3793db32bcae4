// Stored move scores (from the learning files and the opening book) turned back into a cell.
#pragma once

#include <cstdint>

#include "eval/candidates.h"

constexpr int MAX_STORED_MOVES = 100;

// The move scores a lookup found for a signature, in stored order: scores[0 .. count - 1]. A
// learning lookup gives count -1 when its file is missing or holds no entries.
struct StoredMoves {
  int count = 0;
  int32_t scores[MAX_STORED_MOVES];
};

// Finds the first stored score that a candidate of the list carries and draws one cell of that
// score level with next_random. x and y are -1 when no stored score matches; then no number is
// drawn. The list is only read.
void pick_stored_move(const CandidateList& list, const StoredMoves& stored, int& x, int& y);
