#include "eval/candidates.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

namespace {

inline __m128i load(const void* at) {
  return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

// The passes over bands read whole blocks of 16 cells: the board's columns, rounded up. Bands
// beyond the board's rows or columns are always 0.
inline int scan_end(const CandidateList& list) {
  return (list.geometry.width * MAX_SIDE + 15) & ~15;
}

// The 16 cells from i whose band is at least `band` (all lanes of band hold one value).
inline unsigned bands_at_least(const CandidateList& list, int i, __m128i band) {
  const __m128i cells = load(list.bands + i);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(cells, band), cells)));
}

// The positions of the set bits of every byte value, and their number.
struct BitPositions {
  uint8_t position[256][8];
  uint8_t count[256];
};
constexpr BitPositions BIT_POSITIONS = [] {
  BitPositions table{};
  for (int value = 0; value < 256; ++value) {
    for (int bit = 0; bit < 8; ++bit) {
      if (value >> bit & 1) table.position[value][table.count[value]++] = static_cast<uint8_t>(bit);
    }
  }
  return table;
}();

// Writes the board indices of every cell whose band is at least band (1 or more: candidates
// only) to indices, which needs room for 8 more than their number; returns their number. A
// first pass notes which blocks hold such cells; their masks are then turned into indices a byte
// at a time through a table, so that no branch depends on how the cells lie.
inline int cells_from_band(const CandidateList& list, int band, int16_t* indices) {
  const __m128i limit = _mm_set1_epi8(static_cast<char>(band));
  const int end = scan_end(list);
  uint32_t blocks = 0;
  for (int i = 0; i < end; i += 16) blocks |= (bands_at_least(list, i, limit) != 0u) << (i / 16);
  int n = 0;
  for (; blocks != 0; blocks &= blocks - 1) {
    const int i = __builtin_ctz(blocks) * 16;
    const unsigned mask = bands_at_least(list, i, limit);
    for (int half = 0; half < 2; ++half) {
      const unsigned byte = mask >> (8 * half) & 0xFF;
      const __m128i bits = _mm_unpacklo_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(BIT_POSITIONS.position[byte])),
          _mm_setzero_si128());
      _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + n),
                       _mm_add_epi16(bits, _mm_set1_epi16(static_cast<int16_t>(i + 8 * half))));
      n += BIT_POSITIONS.count[byte];
    }
  }
  return n;
}

// The same for the cells of exactly that band.
template <typename Visit>
inline void for_band(const CandidateList& list, int band, Visit visit) {
  const __m128i value = _mm_set1_epi8(static_cast<char>(band));
  const int end = scan_end(list);
  for (int i = 0; i < end; i += 16) {
    unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(list.bands + i), value)));
    for (; mask != 0; mask &= mask - 1) visit(i + __builtin_ctz(mask));
  }
}

// Set bits of a 16-bit mask, without the library call that a plain x86-64 target makes of
// __builtin_popcount.
inline int bit_count(unsigned mask) {
  mask = mask - ((mask >> 1) & 0x5555);
  mask = (mask & 0x3333) + ((mask >> 2) & 0x3333);
  mask = (mask + (mask >> 4)) & 0x0F0F;
  return static_cast<int>((mask + (mask >> 8)) & 0x1F);
}

// The largest of the 16 bytes of a vector.
inline int byte_max(__m128i bytes) {
  bytes = _mm_max_epu8(bytes, _mm_srli_si128(bytes, 8));
  bytes = _mm_max_epu8(bytes, _mm_srli_si128(bytes, 4));
  bytes = _mm_max_epu8(bytes, _mm_srli_si128(bytes, 2));
  bytes = _mm_max_epu8(bytes, _mm_srli_si128(bytes, 1));
  return _mm_cvtsi128_si32(bytes) & 0xFF;
}

// The higher band of the highest pair that holds a candidate; 1 without candidates.
int top_band(const CandidateList& list) {
  for (int j = BAND_PAIRS - 8; j >= 0; j -= 8) {
    const unsigned empty = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(load(list.pair_counts + j), _mm_setzero_si128())));
    if (empty != 0xFFFF) return 2 * (j + (31 - __builtin_clz(~empty & 0xFFFF)) / 2) + 1;
  }
  return 1;
}

// Candidates in the pairs of bands above `pair`. Every block is read, so that the loop always
// runs the same number of times.
int count_above_pair(const CandidateList& list, int pair) {
  const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(pair));
  __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  __m128i total = _mm_setzero_si128();
  for (int j = 0; j < BAND_PAIRS; j += 8) {
    total = _mm_add_epi16(total,
                          _mm_and_si128(load(list.pair_counts + j), _mm_cmpgt_epi16(lane, limit)));
    lane = _mm_add_epi16(lane, _mm_set1_epi16(8));
  }
  total = _mm_add_epi16(total, _mm_srli_si128(total, 8));
  total = _mm_add_epi16(total, _mm_srli_si128(total, 4));
  total = _mm_add_epi16(total, _mm_srli_si128(total, 2));
  return _mm_cvtsi128_si32(total) & 0xFFFF;
}

// The smallest score of a band's candidates (the whole candidate range for band 1).
inline int32_t band_floor(int band) {
  if (band <= 1) return NOT_CANDIDATE_LIMIT;
  const uint32_t bits = static_cast<uint32_t>(band + 127 * 8 - 1) << 20;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return static_cast<int32_t>(std::ceil(value));
}

// A candidate's place in the score order as one number, larger first: its score, then its key
// reversed, then its board index to recover the cell.
inline uint64_t order_value(const CandidateList& list, int index) {
  const uint32_t score = static_cast<uint32_t>(list.scores[index]) ^ 0x80000000u;
  const uint32_t key = static_cast<uint16_t>(INT16_MAX - list.keys[index]);
  return static_cast<uint64_t>(score) << 32 | key << 16 | static_cast<uint32_t>(index);
}

inline int index_of_value(uint64_t value) {
  return static_cast<int>(value & 0xFFFF);
}

// Every candidate in score order as order values; returns ring_count.
int sorted_candidates(const CandidateList& list, uint64_t* values) {
  int n = 0;
  int16_t indices[MAX_CELLS + 8];
  const int count = cells_from_band(list, 1, indices);
  for (; n < count; ++n) values[n] = order_value(list, indices[n]);
  std::sort(values, values + n, std::greater<uint64_t>());
  return n;
}

// Puts the m (at most N) distinct order values in score order without data-dependent branches:
// each value's rank is the number of larger ones; the unused places count as the smallest.
template <int N>
inline void rank_sort(uint64_t* values, int m, uint64_t* sorted) {
  for (int i = m; i < N; ++i) values[i] = 0;
  for (int i = 0; i < N; ++i) {
    int rank = 0;
    for (int j = 0; j < N; ++j) rank += values[j] > values[i];
    sorted[rank] = values[i];
  }
}

int cell_of_index(const CandidateList& list, int index) {
  return cell_number(list.geometry, index / MAX_SIDE, index % MAX_SIDE);
}

// Whether a new cell scoring s goes in front of its equals: the candidate at the middle rank,
// ring_count / 2, scores below s exactly when at most that many candidates score s or more.
// The counts of the pairs of bands settle this unless the pair of s straddles the middle rank;
// then the scores of that pair's cells decide.
bool goes_in_front(const CandidateList& list, int32_t s) {
  const int middle = list.ring_count / 2;
  const int pair = score_band(s) >> 1;
  int at_least = count_above_pair(list, pair);
  if (at_least > middle) return false;
  if (at_least + list.pair_counts[pair] <= middle) return true;
  // The blocks that hold cells of the pair, then their scores four at a time.
  const __m128i pair_mask = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i value = _mm_set1_epi8(static_cast<char>(2 * pair));
  const __m128i below = _mm_set1_epi32(s - 1);
  const int end = scan_end(list);
  uint32_t blocks = 0;
  for (int i = 0; i < end; i += 16) {
    const __m128i in_pair = _mm_cmpeq_epi8(_mm_and_si128(load(list.bands + i), pair_mask), value);
    blocks |= (_mm_movemask_epi8(in_pair) != 0) << (i / 16);
  }
  for (; blocks != 0; blocks &= blocks - 1) {
    const int i = __builtin_ctz(blocks) * 16;
    const __m128i in_pair = _mm_cmpeq_epi8(_mm_and_si128(load(list.bands + i), pair_mask), value);
    const __m128i high =
        _mm_packs_epi16(_mm_packs_epi32(_mm_cmpgt_epi32(load(list.scores + i), below),
                                        _mm_cmpgt_epi32(load(list.scores + i + 4), below)),
                        _mm_packs_epi32(_mm_cmpgt_epi32(load(list.scores + i + 8), below),
                                        _mm_cmpgt_epi32(load(list.scores + i + 12), below)));
    at_least += bit_count(static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(in_pair, high))));
  }
  return at_least <= middle;
}

// Full ring: the lowest candidate leaves, as if the cell had been inserted into a longer ring
// and the last one cut off. A cell no better than the last never enters. Cells that leave this
// way keep their score and their part of the signature. Returns whether the cell enters.
bool make_room(CandidateList& list, int32_t s) {
  // The lowest band: bands less one, so that the 0 of other cells counts as the highest.
  __m128i lowest = _mm_set1_epi8(static_cast<char>(0xFF));
  const int end = scan_end(list);
  for (int i = 0; i < end; i += 16)
    lowest = _mm_min_epu8(lowest, _mm_sub_epi8(load(list.bands + i), _mm_set1_epi8(1)));
  lowest = _mm_xor_si128(lowest, _mm_set1_epi8(static_cast<char>(0xFF)));
  const int band = 256 - byte_max(lowest);
  int last = -1;
  uint64_t last_value = UINT64_MAX;
  for_band(list, band, [&](int index) {
    const uint64_t value = order_value(list, index);
    if (value < last_value) {
      last_value = value;
      last = index;
    }
  });
  if (list.scores[last] >= s) return false;
  --list.pair_counts[band >> 1];
  list.bands[last] = 0;
  --list.ring_count;
  return true;
}

void insert_candidate(CandidateList& list, int index, int32_t s) {
  // On a full ring the side is chosen before the last candidate leaves.
  const bool front = list.ring_count > 0 && goes_in_front(list, s);
  if (list.ring_count == RING_SIZE && !make_room(list, s)) return;
  const int band = score_band(s);
  list.bands[index] = static_cast<uint8_t>(band);
  ++list.pair_counts[band >> 1];
  ++list.ring_count;
  place_key(list, index, !front);
}

}  // namespace

void set_cell_score(CandidateList& list, MoveCode cell, int32_t s) {
  set_cell_score_at(list, board_index(move_x(cell), move_y(cell)), s);
}

void set_cell_score_slow(CandidateList& list, int index, int32_t s) {
  if (list.fill_count < cell_count(list.geometry)) {
    list.scores[index] = s;
    ++list.fill_count;
    return;
  }
  const int32_t old = list.scores[index];
  const bool candidate = list.bands[index] != 0;

  // Signature arithmetic wraps modulo 2^32, so it is done unsigned.
  uint32_t signature = static_cast<uint32_t>(list.signature);
  if (old >= NOT_CANDIDATE_LIMIT) signature -= static_cast<uint32_t>(old);
  if (s >= NOT_CANDIDATE_LIMIT) signature += static_cast<uint32_t>(s);
  list.signature = static_cast<int32_t>(signature);
  list.scores[index] = s;

  if (!candidate) {
    if (s >= NOT_CANDIDATE_LIMIT) insert_candidate(list, index, s);
    return;
  }
  // The inline path leaves only this here: a candidate that stops being one.
  --list.pair_counts[list.bands[index] >> 1];
  list.bands[index] = 0;
  --list.ring_count;
}

void renumber_keys(CandidateList& list) {
  uint64_t values[MAX_CELLS];
  const int n = sorted_candidates(list, values);
  for (int rank = 0; rank < n; ++rank)
    list.keys[index_of_value(values[rank])] = static_cast<int16_t>(rank - n / 2);
  list.next_key = n / 2 + 1;
}

int best_candidate(const CandidateList& list) {
  int16_t index;
  return leading_candidates(list, 1.0, 1, &index) > 0 ? cell_of_index(list, index) : -1;
}

int candidate_order(const CandidateList& list, int16_t* cells) {
  uint64_t values[MAX_CELLS];
  const int n = sorted_candidates(list, values);
  for (int rank = 0; rank < n; ++rank)
    cells[rank] = static_cast<int16_t>(cell_of_index(list, index_of_value(values[rank])));
  return n;
}

int cell_at_rank(const CandidateList& list, int rank) {
  int16_t cells[MAX_CELLS];
  candidate_order(list, cells);
  return cells[rank];
}

int leading_candidates(const CandidateList& list, double min_ratio, int limit, int16_t* indices) {
  if (list.ring_count == 0 || limit <= 0) return 0;
  // A score that passes the ratio test is at least min_ratio times the best one, which is at
  // least the floor of the top pair of bands. First the cells of those bands, then the exact
  // bound from the best score among them.
  const double ratio = std::min(min_ratio, 1.0);
  int32_t at_least = band_floor(top_band(list) - 1);
  if (at_least > 0)
    at_least = std::max(NOT_CANDIDATE_LIMIT, static_cast<int32_t>(ratio * at_least));
  int16_t found[MAX_CELLS + 8];
  const int n = cells_from_band(list, score_band(at_least), found);
  int32_t best = INT32_MIN;
  for (int i = 0; i < n; ++i) best = std::max(best, list.scores[found[i]]);
  if (best > 0) at_least = std::max(at_least, static_cast<int32_t>(ratio * best));
  uint64_t values[MAX_CELLS];
  int m = 0;
  for (int i = 0; i < n; ++i) {
    values[m] = order_value(list, found[i]);
    m += list.scores[found[i]] >= at_least;
  }

  uint64_t sorted[MAX_CELLS];
  if (m <= 4) {
    rank_sort<4>(values, m, sorted);
  } else if (m <= 8) {
    rank_sort<8>(values, m, sorted);
  } else if (m <= 16) {
    rank_sort<16>(values, m, sorted);
  } else {
    std::partial_sort(values, values + std::min(m, limit), values + m, std::greater<uint64_t>());
    std::copy(values, values + m, sorted);
  }
  const int taken = std::min(m, limit);
  for (int rank = 0; rank < taken; ++rank)
    indices[rank] = static_cast<int16_t>(index_of_value(sorted[rank]));
  return taken;
}
