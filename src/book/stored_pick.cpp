/*
 * Turns stored move scores back into a cell: the candidates are put in order once, then each
 * stored score is sought along that order until one is found.
 */
#include "book/stored_pick.h"

namespace {

int32_t cell_score(const CandidateList& list, int cell) {
  return list.scores[cell_board_index(list.geometry, cell)];
}

}  // namespace

void pick_stored_move(const CandidateList& list, const StoredMoves& stored, int& x, int& y) {
  x = -1;
  y = -1;
  const Geometry geometry = list.geometry;
  if (geometry.width <= 0) return;
  // A count of -1 gives the loop no pass, so x and y stay -1.
  const int count = stored.count < MAX_STORED_MOVES ? stored.count : MAX_STORED_MOVES;
  int16_t order[MAX_CELLS];
  const int ring_count = candidate_order(list, order);
  for (int i = 0; i < count; i++) {
    const int32_t v = stored.scores[i];
    int first = 0;
    while (first < ring_count && cell_score(list, order[first]) != v) first++;
    // No candidate carries this score now, so the next stored one gets its turn.
    if (first == ring_count) continue;
    int level_end = first + 1;
    while (level_end < ring_count && cell_score(list, order[level_end]) == v) level_end++;
    // One draw even for a single cell, so the generator advances alike on every successful pick.
    const int chosen = order[first + static_cast<int>(next_random(level_end - first))];
    x = cell_x(geometry, chosen);
    y = cell_y(geometry, chosen);
    return;
  }
}
