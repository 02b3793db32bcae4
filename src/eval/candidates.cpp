#include "eval/candidates.h"

#include <emmintrin.h>

#include <cstring>

#include "eval/tables.h"

namespace {

inline int ring_slot(int slot) {
  return slot >= RING_SIZE ? slot - RING_SIZE : slot;
}
inline int next_slot(int slot) {
  return slot == RING_SIZE - 1 ? 0 : slot + 1;
}

// The wrap decision of a walk is hard to predict; keep it out of the branches.
inline int min_branchless(int a, int b) {
  const int difference = a - b;
  return b + (difference & (difference >> 31));
}

inline int32_t cell_score(const CandidateList& list, int cell) {
  return list.scores[cell_board_index[cell]];
}

inline void put_in_slot(CandidateList& list, int slot, int cell) {
  list.ring[slot] = static_cast<int16_t>(cell);
  list.ring_pos[cell] = static_cast<int16_t>(slot);
}

// The walks below move the ring entries they pass one slot along as they go. Apart from the
// walking cell the ring is sorted, so when the candidate SKIP slots ahead is passed, all
// candidates up to it are: they move as one block without comparisons. The last, partial block
// is counted and moved without branches, leaving one hard-to-predict branch per walk.
constexpr int SKIP = 8;

inline __m128i load_slots(const int16_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline void store_slots(int16_t* at, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}

// From the empty slot `slot`, passes candidates towards the front while they score below s
// (at most `limit` of them), moving each one slot later. Returns the slot where it stops.
inline int walk_forwards(CandidateList& list, int slot, int limit, int32_t s) {
  int16_t* const ring = list.ring;
  int16_t* const pos = list.ring_pos;
  for (;;) {
    const int stop = slot - min_branchless(slot, limit);
    limit -= slot - stop;
    while (slot - SKIP >= stop && cell_score(list, ring[slot - SKIP]) < s) {
      // Scalar loads of the cells: cheaper than extracting them from the vector.
      int cells[SKIP];
      for (int j = 0; j < SKIP; ++j) cells[j] = ring[slot - SKIP + j];
      store_slots(ring + slot - SKIP + 1, load_slots(ring + slot - SKIP));
      for (int j = 0; j < SKIP; ++j) pos[cells[j]] = static_cast<int16_t>(slot - SKIP + 1 + j);
      slot -= SKIP;
    }
    if (slot - SKIP >= stop) {
      // The candidate SKIP slots ahead stays in front: n < SKIP of the ones between are passed.
      int cells[SKIP];  // cells[i] sits in slot - SKIP + i; cells[0] stays in front
      for (int i = 1; i < SKIP; ++i) cells[i] = ring[slot - SKIP + i];
      const __m128i before = load_slots(ring + slot - SKIP);
      int n = 0;
      for (int i = 1; i < SKIP; ++i) n += cell_score(list, cells[i]) < s;
      for (int i = 1; i < SKIP; ++i) {
        const int passed = i >= SKIP - n;
        pos[cells[i]] = static_cast<int16_t>(slot - SKIP + i + passed);
      }
      // Slots slot - SKIP + 1 .. slot: the last n take the entry one slot earlier.
      const __m128i lane = _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8);
      const __m128i moved = _mm_cmpgt_epi16(lane, _mm_set1_epi16(static_cast<int16_t>(SKIP - n)));
      const __m128i stay = load_slots(ring + slot - SKIP + 1);
      store_slots(ring + slot - SKIP + 1,
                  _mm_or_si128(_mm_and_si128(moved, before), _mm_andnot_si128(moved, stay)));
      return slot - n;
    }
    for (; slot > stop; --slot) {
      const int cell = ring[slot - 1];
      if (cell_score(list, cell) >= s) return slot;
      ring[slot] = static_cast<int16_t>(cell);
      pos[cell] = static_cast<int16_t>(slot);
    }
    if (limit == 0) return slot;
    const int cell = ring[RING_SIZE - 1];  // slot is 0 here
    if (cell_score(list, cell) >= s) return slot;
    ring[0] = static_cast<int16_t>(cell);
    pos[cell] = 0;
    slot = RING_SIZE - 1;
    --limit;
  }
}

// From the empty slot `slot`, passes candidates towards the back while they score above s
// (at most `limit` of them), moving each one slot earlier. Returns the slot where it stops.
inline int walk_backwards(CandidateList& list, int slot, int limit, int32_t s) {
  int16_t* const ring = list.ring;
  int16_t* const pos = list.ring_pos;
  for (;;) {
    const int room = RING_SIZE - 1 - slot;
    const int stop = slot + min_branchless(room, limit);
    limit -= stop - slot;
    while (slot + SKIP <= stop && cell_score(list, ring[slot + SKIP]) > s) {
      int cells[SKIP];
      for (int j = 0; j < SKIP; ++j) cells[j] = ring[slot + 1 + j];
      store_slots(ring + slot, load_slots(ring + slot + 1));
      for (int j = 0; j < SKIP; ++j) pos[cells[j]] = static_cast<int16_t>(slot + j);
      slot += SKIP;
    }
    if (slot + SKIP <= stop) {
      // The candidate SKIP slots behind stays behind: n < SKIP of the ones between are passed.
      int cells[SKIP - 1];  // cells[i] sits in slot + 1 + i; the one after them stays behind
      for (int i = 0; i < SKIP - 1; ++i) cells[i] = ring[slot + 1 + i];
      const __m128i after = load_slots(ring + slot + 1);
      int n = 0;
      for (int i = 0; i < SKIP - 1; ++i) n += cell_score(list, cells[i]) > s;
      for (int i = 0; i < SKIP - 1; ++i) {
        const int passed = i < n;
        pos[cells[i]] = static_cast<int16_t>(slot + 1 + i - passed);
      }
      // Slots slot .. slot + SKIP - 1: the first n take the entry one slot later.
      const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
      const __m128i moved = _mm_cmplt_epi16(lane, _mm_set1_epi16(static_cast<int16_t>(n)));
      const __m128i stay = load_slots(ring + slot);
      store_slots(ring + slot,
                  _mm_or_si128(_mm_and_si128(moved, after), _mm_andnot_si128(moved, stay)));
      return slot + n;
    }
    for (; slot < stop; ++slot) {
      const int cell = ring[slot + 1];
      if (cell_score(list, cell) <= s) return slot;
      ring[slot] = static_cast<int16_t>(cell);
      pos[cell] = static_cast<int16_t>(slot);
    }
    if (limit == 0) return slot;
    const int cell = ring[0];  // slot is the last one here
    if (cell_score(list, cell) <= s) return slot;
    ring[RING_SIZE - 1] = static_cast<int16_t>(cell);
    pos[cell] = RING_SIZE - 1;
    slot = 0;
    --limit;
  }
}

// Inserts cell k with score s into a ring with room for it; front decides the walk's end.
void insert_candidate(CandidateList& list, int k, int32_t s, bool front) {
  int slot;
  if (front) {
    // The middle candidate scores below s, so the walk stops before it.
    const int head = ring_slot(list.head + RING_SIZE - 1);
    list.head = static_cast<int16_t>(head);
    slot = walk_backwards(list, head, list.ring_count, s);
  } else {
    slot = walk_forwards(list, ring_slot(list.head + list.ring_count), list.ring_count, s);
  }
  put_in_slot(list, slot, k);
  ++list.ring_count;
}

// Copies the circular slot range [first, last) one slot later.
void shift_later(int16_t* ring, int first, int last) {
  if (first <= last) {
    std::memmove(ring + first + 1, ring + first, (last - first) * sizeof *ring);
    return;
  }
  std::memmove(ring + 1, ring, last * sizeof *ring);
  ring[0] = ring[RING_SIZE - 1];
  std::memmove(ring + first + 1, ring + first, (RING_SIZE - 1 - first) * sizeof *ring);
}

// Copies the circular slot range (first, last] one slot earlier.
void shift_earlier(int16_t* ring, int first, int last) {
  if (first <= last) {
    std::memmove(ring + first, ring + first + 1, (last - first) * sizeof *ring);
    return;
  }
  std::memmove(ring + first, ring + first + 1, (RING_SIZE - 1 - first) * sizeof *ring);
  ring[RING_SIZE - 1] = ring[0];
  std::memmove(ring, ring + 1, last * sizeof *ring);
}

// Re-points ring_pos of the `count` candidates from slot `slot` on to their slot plus `step`
// (1 or -1), in runs of plain indices between the wraps.
void repoint(CandidateList& list, int slot, int count, int step) {
  while (count > 0) {
    const int piece = count < RING_SIZE - slot ? count : RING_SIZE - slot;
    for (int j = slot; j < slot + piece; ++j)
      list.ring_pos[list.ring[j]] = static_cast<int16_t>(j + step);
    if (step > 0 && slot + piece == RING_SIZE) list.ring_pos[list.ring[RING_SIZE - 1]] = 0;
    if (step < 0 && slot == 0) list.ring_pos[list.ring[0]] = RING_SIZE - 1;
    count -= piece;
    slot = 0;
  }
}

// Takes the candidate of rank r out of the ring, closing the gap from the nearer end.
void remove_candidate(CandidateList& list, int k, int r) {
  const int count = list.ring_count;
  const int head = list.head;
  const int slot = ring_slot(head + r);
  if (r < count - r) {
    if (r > 0) {
      repoint(list, head, r, 1);
      shift_later(list.ring, head, slot);
    }
    list.head = static_cast<int16_t>(next_slot(head));
  } else {
    const int last = ring_slot(head + count - 1);
    if (slot != last) {
      repoint(list, next_slot(slot), count - 1 - r, -1);
      shift_earlier(list.ring, slot, last);
    }
  }
  list.ring_count = static_cast<int16_t>(count - 1);
  list.ring_pos[k] = -1;
}

// Moves candidate k, now scored s, from rank r to its new rank by adjacent steps.
// A rise can only pass candidates in front, a fall only those behind.
void move_candidate(CandidateList& list, int k, int r, int32_t old, int32_t s) {
  const int start = list.ring_pos[k];
  const int slot = s > old ? walk_forwards(list, start, r, s)
                           : walk_backwards(list, start, list.ring_count - 1 - r, s);
  put_in_slot(list, slot, k);
}

}  // namespace

void init_candidate_list(CandidateList& list) {
  for (int16_t& slot : list.ring) slot = -1;
  for (int16_t& position : list.ring_pos) position = -1;
  list.fill_count = 0;
  list.signature = 0;
  list.head = 0;
  list.ring_count = 0;
}

void set_cell_score(CandidateList& list, MoveCode cell, int32_t s) {
  ensure_geometry();
  const int x = move_x(cell), y = move_y(cell);
  set_cell_score_at(list, board_index(x, y), cell_number(x, y), s);
}

void set_cell_score_at(CandidateList& list, int index, int k, int32_t s) {
  if (list.fill_count < board_width * board_height) {
    list.scores[index] = s;
    ++list.fill_count;
    return;
  }
  const int32_t old = list.scores[index];
  const int slot = list.ring_pos[k];
  if (slot >= 0 && s == old) return;

  // Signature arithmetic wraps modulo 2^32, so it is done unsigned.
  uint32_t signature = static_cast<uint32_t>(list.signature);
  if (old >= NOT_CANDIDATE_LIMIT) signature -= static_cast<uint32_t>(old);
  if (s >= NOT_CANDIDATE_LIMIT) signature += static_cast<uint32_t>(s);
  list.signature = static_cast<int32_t>(signature);
  list.scores[index] = s;

  if (slot < 0) {
    if (s < NOT_CANDIDATE_LIMIT) return;
    const int count = list.ring_count;
    const bool front =
        count > 0 && cell_score(list, list.ring[ring_slot(list.head + count / 2)]) < s;
    if (count == RING_SIZE) {
      // Full ring: the lowest candidate leaves, as if the cell had been inserted into a longer
      // ring and the last one cut off. A cell no better than the last never enters. Cells that
      // leave this way keep their score and their part of the signature.
      const int last = ring_slot(list.head + RING_SIZE - 1);
      if (cell_score(list, list.ring[last]) >= s) return;
      list.ring_pos[list.ring[last]] = -1;
      list.ring_count = RING_SIZE - 1;
    }
    insert_candidate(list, k, s, front);
    return;
  }

  const int r = ring_slot(slot - list.head + RING_SIZE);
  if (s < NOT_CANDIDATE_LIMIT) {
    remove_candidate(list, k, r);
  } else {
    move_candidate(list, k, r, old, s);
  }
}
