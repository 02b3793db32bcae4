// CandidateList: one side's score of every cell, its candidates in score order and the signature.
#pragma once

#include <cstdint>
#include <cstring>

#include "types.h"

// A candidate's band: 1 for scores up to 1, then eight bands to each power of two (the exponent
// and the three leading mantissa bits of the score as a float), one band from 2^24 up. Pairs of
// bands are counted together.
constexpr int TOP_BAND = 193;
constexpr int BAND_PAIRS = 104;  // TOP_BAND / 2 + 1, padded to whole blocks of eight

// Copied whole with its position; holds no pointers. The score order is not stored: it is score
// descending, then key ascending, over the candidates. Every change to a candidate gives it a
// key beyond all others, next_key to stand behind the cells of its score, -next_key to stand in
// front of them, so no update moves another cell. bands holds each candidate's score_band (0 for
// every other cell) so that a pass over one byte per cell finds the candidates of high scores,
// and pair_counts counts the candidates of each pair of bands, which places a score among the
// candidates' scores without looking at the cells.
// Invariants: exactly ring_count cells, all on the board and not occupied, have a band, and
// pair_counts[b / 2] counts those of band b; their keys are distinct and lie strictly between
// -next_key and next_key; signature is the wrapped sum of the board cells' scores that are at
// least NOT_CANDIDATE_LIMIT.
struct CandidateList {
  int32_t scores[MAX_CELLS];  // at board_index(x, y)
  int16_t keys[MAX_CELLS];    // at board_index(x, y); meaningful for candidates only
  uint8_t bands[MAX_CELLS];   // at board_index(x, y)
  uint16_t pair_counts[BAND_PAIRS];
  int32_t signature;
  int32_t next_key;
  int16_t fill_count;
  int16_t ring_count;  // number of candidates, at most RING_SIZE
};
// Every tree node holds two, and the search's memory budget per node counts on this size.
static_assert(sizeof(CandidateList) == 3020);

// Resets a list to the new state: no candidates, counters and signature 0, and every score
// OCCUPIED_SCORE until the initial fill writes the board's cells.
void init_candidate_list(CandidateList& list);

// Stores the score of one cell and keeps the order, the bands and the signature consistent.
void set_cell_score(CandidateList& list, MoveCode cell, int32_t score);

// The same for a caller that already has the cell's board index and has made the board geometry
// current (ensure_geometry): the stone loops call it many times. Defined below.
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

// Renumbers the keys of a list that has used half its key range. apply_stone, which changes the
// game's position, calls it, so that the lists below that position in the search and a
// playout's copies never run out of keys (a playout would otherwise renumber on every run).
void refresh_keys(CandidateList& list);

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
