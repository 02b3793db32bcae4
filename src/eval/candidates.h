// CandidateList operations: scores of cells, the score order, the signature.
#pragma once

#include <cstdint>
#include <cstring>

#include "position/position.h"
#include "types.h"

// Stores the score of one cell and keeps the order, the bands and the signature consistent.
void set_cell_score(CandidateList& list, MoveCode cell, int32_t score);

// The same for a caller that already has the cell's board index: the stone loops call it many
// times. Defined below.
inline void set_cell_score_at(CandidateList& list, int index, int32_t score);

// The cell number of the best candidate (rank 0, the head of the score order); -1 without one.
int best_candidate(const CandidateList& list);

// Writes the cell numbers of all candidates in score order to cells; returns ring_count.
int candidate_order(const CandidateList& list, int16_t* cells);

// The cell number of the candidate at a rank below ring_count.
int cell_at_rank(const CandidateList& list, int rank);

// The front of the score order for an expansion: writes the board indices of the first
// candidates in score order, at most limit of them, and returns how many it wrote. Every
// candidate whose score is above min_ratio times the best score is among them unless limit
// cuts them off; the best one always is.
int leading_candidates(const CandidateList& list, double min_ratio, int limit, int16_t* indices);

inline int score_band(int32_t score) {
  // Scores below 1 give 0 or a negative float: their band comes out below 1 and is raised.
  const float value = static_cast<float>(score < (1 << 24) ? score : (1 << 24));
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int band = (bits >> 20) - (127 * 8 - 1);
  return band > 1 ? band : 1;
}

// Everything but a candidate's change to another candidate score: the initial fill, new
// candidates, candidates that leave.
void set_cell_score_slow(CandidateList& list, int index, int32_t score);

// Keys out of range: numbers the candidates by rank, which keeps the order.
void renumber_keys(CandidateList& list);

// Renumbers the keys of a list that has used half its key range. A change of the game's own
// position calls it, so that the lists below that position in the search and a playout's copies
// never run out of keys (a playout would otherwise renumber on every run).
inline void refresh_keys(CandidateList& list) {
  if (list.next_key > INT16_MAX / 2) renumber_keys(list);
}

// Gives the candidate at index a key behind (or in front of) every cell of its score.
inline void place_key(CandidateList& list, int index, bool behind) {
  const int32_t key = list.next_key;
  const int32_t in_front = behind - 1;  // 0 or -1: negates the key
  list.keys[index] = static_cast<int16_t>((key ^ in_front) - in_front);
  list.next_key = key + 1;
  if (key == INT16_MAX) renumber_keys(list);
}

// The common case inline: a candidate's score changes and it stays a candidate.
inline void set_cell_score_at(CandidateList& list, int index, int32_t s) {
  const int32_t old = list.scores[index];
  if (list.bands[index] == 0 || s < NOT_CANDIDATE_LIMIT) {
    set_cell_score_slow(list, index, s);
    return;
  }
  if (s == old) return;
  // Signature arithmetic wraps modulo 2^32, so it is done unsigned.
  list.signature = static_cast<int32_t>(static_cast<uint32_t>(list.signature) +
                                        static_cast<uint32_t>(s) - static_cast<uint32_t>(old));
  list.scores[index] = s;
  const int from = list.bands[index], to = score_band(s);
  list.bands[index] = static_cast<uint8_t>(to);
  --list.pair_counts[from >> 1];
  ++list.pair_counts[to >> 1];
  // A rise ends behind the cells of the new score, a fall in front of them.
  place_key(list, index, s > old);
}
