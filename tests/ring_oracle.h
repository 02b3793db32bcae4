// The candidate list as a plain ring of 320 slots, changed by walking one slot at a time: the
// reference that the engine's candidate order is compared with. Deliberately naive.
#pragma once

#include <cstdint>
#include <vector>

#include "types.h"

struct RingOracle {
  int16_t ring[RING_SIZE];
  int16_t ring_pos[MAX_CELLS];  // by cell number; -1 for cells outside the ring
  int32_t scores[MAX_CELLS];    // by board index
  int fill_count = 0;
  uint32_t signature = 0;
  int head = 0;
  int ring_count = 0;
  int dropped = 0;  // cells that the full ring kept out or pushed out

  RingOracle() {
    for (int16_t& slot : ring) slot = -1;
    for (int16_t& position : ring_pos) position = -1;
    for (int32_t& score : scores) score = OCCUPIED_SCORE;
  }

  static int slot_of(int slot) { return ((slot % RING_SIZE) + RING_SIZE) % RING_SIZE; }
  int32_t score_at_slot(int slot) const {
    const int k = ring[slot_of(slot)];
    return scores[board_index(cell_x(k), cell_y(k))];
  }
  // Puts cell k into a slot and records where it is.
  void put(int slot, int k) {
    ring[slot_of(slot)] = static_cast<int16_t>(k);
    ring_pos[k] = static_cast<int16_t>(slot_of(slot));
  }
  void move_slot(int from, int to) { put(to, ring[slot_of(from)]); }

  void set(int x, int y, int32_t s) {
    const int index = board_index(x, y);
    const int k = cell_number(x, y);
    if (fill_count < board_width * board_height) {
      scores[index] = s;
      ++fill_count;
      return;
    }
    const int32_t old = scores[index];
    const bool candidate = ring_pos[k] != -1;
    if (candidate && s == old) return;
    if (old >= NOT_CANDIDATE_LIMIT) signature -= static_cast<uint32_t>(old);
    if (s >= NOT_CANDIDATE_LIMIT) signature += static_cast<uint32_t>(s);
    scores[index] = s;
    if (!candidate) {
      if (s >= NOT_CANDIDATE_LIMIT) insert(k, s);
      return;
    }
    int r = slot_of(ring_pos[k] - head);
    if (s < NOT_CANDIDATE_LIMIT) {
      // Close the gap from the nearer end.
      if (r < ring_count - r) {
        for (int j = r; j >= 1; --j) move_slot(head + j - 1, head + j);
        head = slot_of(head + 1);
      } else {
        for (int j = r; j <= ring_count - 2; ++j) move_slot(head + j + 1, head + j);
      }
      --ring_count;
      ring_pos[k] = -1;
      return;
    }
    while (r > 0 && score_at_slot(head + r - 1) < s) {
      move_slot(head + r - 1, head + r);
      --r;
    }
    while (r < ring_count - 1 && score_at_slot(head + r + 1) > s) {
      move_slot(head + r + 1, head + r);
      ++r;
    }
    put(head + r, k);
  }

  void insert(int k, int32_t s) {
    int n = ring_count;
    const bool front = n > 0 && score_at_slot(head + n / 2) < s;
    if (n == RING_SIZE) {
      // The chosen overflow rule: the last candidate leaves if the new cell beats it; a cell no
      // better than the last stays out.
      ++dropped;
      if (score_at_slot(head + RING_SIZE - 1) >= s) return;
      ring_pos[ring[slot_of(head + RING_SIZE - 1)]] = -1;
      n = ring_count = RING_SIZE - 1;
    }
    int i;
    if (front) {
      head = slot_of(head - 1);
      for (i = 0; i < n && score_at_slot(head + i + 1) > s; ++i) move_slot(head + i + 1, head + i);
    } else {
      for (i = n; i > 0 && score_at_slot(head + i - 1) < s; --i) move_slot(head + i - 1, head + i);
    }
    put(head + i, k);
    ++ring_count;
  }

  std::vector<int> order() const {
    std::vector<int> cells;
    for (int r = 0; r < ring_count; ++r) cells.push_back(ring[slot_of(head + r)]);
    return cells;
  }
};
