#include "eval/candidates.h"

#include "eval/tables.h"

namespace {

inline int ring_slot(int slot) {
  return slot >= RING_SIZE ? slot - RING_SIZE : slot;
}

inline int32_t candidate_score(const CandidateList& list, int slot) {
  return list.scores[cell_board_index[list.ring[slot]]];
}

inline void put_in_slot(CandidateList& list, int slot, int cell) {
  list.ring[slot] = static_cast<int16_t>(cell);
  list.ring_pos[cell] = static_cast<int16_t>(slot);
}

// Inserts cell k with score s into a ring with room for it; front decides the walk's end.
void insert_candidate(CandidateList& list, int k, int32_t s, bool front) {
  int head = list.head;
  int slot;
  if (front) {
    head = ring_slot(head + RING_SIZE - 1);
    list.head = static_cast<int16_t>(head);
    slot = head;
    int next = ring_slot(slot + 1);
    while (candidate_score(list, next) > s) {
      put_in_slot(list, slot, list.ring[next]);
      slot = next;
      next = ring_slot(next + 1);
    }
  } else {
    int i = list.ring_count;
    slot = ring_slot(head + i);
    while (i > 0) {
      int previous = slot == 0 ? RING_SIZE - 1 : slot - 1;
      if (candidate_score(list, previous) >= s) break;
      put_in_slot(list, slot, list.ring[previous]);
      slot = previous;
      --i;
    }
  }
  put_in_slot(list, slot, k);
  ++list.ring_count;
}

// Takes the candidate of rank r out of the ring, closing the gap from the nearer end.
void remove_candidate(CandidateList& list, int k, int r) {
  const int count = list.ring_count;
  const int head = list.head;
  if (r < count - r) {
    int slot = ring_slot(head + r);
    for (int j = r; j > 0; --j) {
      int previous = slot == 0 ? RING_SIZE - 1 : slot - 1;
      put_in_slot(list, slot, list.ring[previous]);
      slot = previous;
    }
    list.head = static_cast<int16_t>(ring_slot(head + 1));
  } else {
    int slot = ring_slot(head + r);
    for (int j = r; j < count - 1; ++j) {
      int next = ring_slot(slot + 1);
      put_in_slot(list, slot, list.ring[next]);
      slot = next;
    }
  }
  list.ring_count = static_cast<int16_t>(count - 1);
  list.ring_pos[k] = -1;
}

// Moves candidate k, now scored s, from rank r to its new rank by adjacent steps.
void move_candidate(CandidateList& list, int k, int r, int32_t s) {
  const int count = list.ring_count;
  int slot = list.ring_pos[k];
  while (r > 0) {
    int previous = slot == 0 ? RING_SIZE - 1 : slot - 1;
    if (candidate_score(list, previous) >= s) break;
    put_in_slot(list, slot, list.ring[previous]);
    slot = previous;
    --r;
  }
  while (r < count - 1) {
    int next = ring_slot(slot + 1);
    if (candidate_score(list, next) <= s) break;
    put_in_slot(list, slot, list.ring[next]);
    slot = next;
    ++r;
  }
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
  const int x = move_x(cell), y = move_y(cell);
  const int index = board_index(x, y);
  if (list.fill_count < board_width * board_height) {
    list.scores[index] = s;
    ++list.fill_count;
    return;
  }
  ensure_geometry();
  const int k = cell_number(x, y);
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
    const bool front = count > 0 && candidate_score(list, ring_slot(list.head + count / 2)) < s;
    if (count == RING_SIZE) {
      // Full ring: the lowest candidate leaves, as if the cell had been inserted into a longer
      // ring and the last one cut off. A cell no better than the last never enters. Cells that
      // leave this way keep their score and their part of the signature.
      const int last = ring_slot(list.head + RING_SIZE - 1);
      if (candidate_score(list, last) >= s) return;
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
    move_candidate(list, k, r, s);
  }
}
