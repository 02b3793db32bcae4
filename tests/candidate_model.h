// The candidate list restated naively: the order is a plain vector, and a changed cell goes to
// the place that counting the scores above it gives. The reference that the engine's ring is
// compared with, change by change and in random play.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "test_geometry.h"
#include "types.h"

struct CandidateModel {
  std::vector<int> order;  // cell numbers, best first
  std::vector<int32_t> scores = std::vector<int32_t>(MAX_CELLS, OCCUPIED_SCORE);  // board index
  uint32_t signature = 0;
  int dropped = 0;  // cells that a full ring kept out or pushed out

  int32_t score_of_cell(int k) const { return scores[board_index(cell_x(k), cell_y(k))]; }

  // The evaluation's first fill: the score alone, outside the order and the signature.
  void fill(int x, int y, int32_t s) { scores[board_index(x, y)] = s; }

  void set(int x, int y, int32_t s) {
    const int k = cell_number(x, y);
    const int32_t old = score_of_cell(k);
    auto it = std::find(order.begin(), order.end(), k);
    const bool candidate = it != order.end();
    if (candidate && s == old) return;
    if (old >= NOT_CANDIDATE_LIMIT) signature -= static_cast<uint32_t>(old);
    if (s >= NOT_CANDIDATE_LIMIT) signature += static_cast<uint32_t>(s);
    scores[board_index(x, y)] = s;
    if (candidate) order.erase(it);
    if (s < NOT_CANDIDATE_LIMIT) return;
    int position;
    if (candidate) {
      position = count_scores(s > old, s);  // risen: behind its equals; fallen: in front
    } else {
      // A new cell comes in from the nearer end: in front of its equals when it beats the
      // middle one, behind them otherwise.
      const int n = static_cast<int>(order.size());
      const bool front = n > 0 && score_of_cell(order[n / 2]) < s;
      position = count_scores(!front, s);
    }
    order.insert(order.begin() + position, k);
    // A full ring keeps its best: the last cell leaves, the new one when it is no better.
    if (order.size() > static_cast<size_t>(RING_SIZE)) {
      order.pop_back();
      ++dropped;
    }
  }

  int count_scores(bool or_equal, int32_t s) const {
    int n = 0;
    for (int k : order) n += or_equal ? score_of_cell(k) >= s : score_of_cell(k) > s;
    return n;
  }
};
