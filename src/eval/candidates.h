// CandidateList: one side's score of every cell, its candidates in score order and the signature.
#pragma once

#include <cstdint>

#include "types.h"

// Copied whole with its position; holds no pointers. Invariants: the live ring is the slots
// head .. head + ring_count - 1 (mod RING_SIZE) in non-increasing score order, ring_pos[k] is
// the slot of candidate k and -1 for every other cell, and signature is the wrapped sum of the
// board cells' scores that are at least NOT_CANDIDATE_LIMIT.
struct CandidateList {
  int16_t ring[RING_SIZE];
  int16_t ring_pos[MAX_CELLS];
  int32_t scores[MAX_CELLS];  // at board_index(x, y)
  int16_t fill_count;
  int32_t signature;
  int16_t head;
  int16_t ring_count;
};

// Resets a list to the new state: ring and ring_pos all -1, counters and signature 0.
void init_candidate_list(CandidateList& list);

// Stores the score of one cell and keeps order, positions and signature consistent.
void set_cell_score(CandidateList& list, MoveCode cell, int32_t score);

// The same for a caller that already has the cell's board index and cell number and has made
// the board geometry tables current (ensure_geometry): the stone loops call it many times.
void set_cell_score_at(CandidateList& list, int index, int cell, int32_t score);
