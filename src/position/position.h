// Position: a board with its stones, the side that moved last and the incremental evaluation
// state of both sides. The record and the operations that need no evaluation live here, below
// evaluation and search; evaluation keeps the lists up to date.
#pragma once

#include <cstdint>

#include "rules/rules.h"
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
// least NOT_CANDIDATE_LIMIT; geometry is its position's.
struct CandidateList {
  int32_t scores[MAX_CELLS];  // at board_index(x, y)
  int16_t keys[MAX_CELLS];    // at board_index(x, y); meaningful for candidates only
  uint8_t bands[MAX_CELLS];   // at board_index(x, y)
  uint16_t pair_counts[BAND_PAIRS];
  int32_t signature;
  int32_t next_key;
  int16_t fill_count;
  int16_t ring_count;  // number of candidates, at most RING_SIZE
  // The board's size, which the list's cell numbers and passes over the cells follow: kept in
  // the list, so that the inline update of a score needs no further argument.
  Geometry geometry;
};
// Every position holds two, and the search's memory budget per node counts on this size.
static_assert(sizeof(CandidateList) == 3024);

// One side's threat class of every cell, and all cells ordered by class.
// Copied with its position; only the first cell_count(geometry) entries of threat_order and
// threat_pos are live. threat_order is in non-increasing class order; geometry is its
// position's.
struct ThreatList {
  int16_t threat_order[MAX_CELLS];
  int16_t threat_pos[MAX_CELLS];
  int8_t classes[MAX_CELLS];  // at board_index(x, y)
  int16_t fill_count;
  Geometry geometry;
};

// A board of its own size and rule, and its evaluation. Copied by copy_position, which copies
// only what the board size uses of the threat lists. The threat lists are kept up to date only
// when has_threat_lists is set (the game's position and the search's nodes); a playout's
// throw-away copy goes without them. Every change goes through change_cell (eval/apply.h).
// Invariants, once evaluated: stone_count counts the board's non-empty cells; every list agrees
// with the board under the rule (see eval/check.h).
struct Position {
  CellValue board[MAX_CELLS];  // at board_index(x, y); the cells within geometry are the board
  uint64_t hash;               // of the board's cells (position_cell_key), whatever the update
  int16_t stone_count;         // stones and blocked cells
  CellValue last_mover;        // ENGINE_STONE or OPPONENT_STONE
  bool has_threat_lists;
  Geometry geometry;
  GameRule rule;  // the rule by which the scores and classes judge a five
  CandidateList engine_candidates;
  CandidateList opponent_candidates;
  ThreatList engine_threats;
  ThreatList opponent_threats;
};

// A cell's part of a position's hash: a fixed 64-bit key for each cell and non-empty value, the
// same in every run, so that a board's hash is the exclusive or of its cells' keys.
inline uint64_t position_cell_key(int cell, CellValue value) {
  uint64_t z = static_cast<uint64_t>(cell) * 4 + (value == ENGINE_STONE     ? 1
                                                  : value == OPPONENT_STONE ? 2
                                                                            : 3);
  z = (z + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The other side of ENGINE_STONE or OPPONENT_STONE.
constexpr CellValue other_side(CellValue side) {
  return static_cast<CellValue>(ENGINE_STONE + OPPONENT_STONE - side);
}

// Resets a list of a board of the geometry to the new state: no candidates, counters and
// signature 0, and every score OCCUPIED_SCORE until the initial fill writes the board's cells.
void init_candidate_list(CandidateList& list, Geometry geometry);

void init_threat_list(ThreatList& list, Geometry geometry);

// An empty board of the geometry under the rule, with the engine to move and fresh, not yet
// filled lists.
void clear_position(Position& position, Geometry geometry, const GameRule& rule,
                    bool with_threat_lists);

// Makes to a copy of from: threat lists only when with_threat_lists (and from has them).
void copy_position(Position& to, const Position& from, bool with_threat_lists);

// True when the two boards hold the same cells within a's size (positions of one game).
bool boards_equal(const Position& a, const Position& b);
