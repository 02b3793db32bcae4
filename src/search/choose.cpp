/*
 * Reads only the root and its direct children, hands the cell back through x and y, then looks
 * that cell up in the root's engine scores for the return value.
 */
#include "search/choose.h"

#include "search/node.h"

int choose_move(const TreeNode& root, int& x, int& y) {
  const Geometry geometry = root.position->geometry;
  if (root.position->stone_count == cell_count(geometry)) return -1;
  if (root.position->stone_count == 0) {
    x = geometry.width / 2;
    y = geometry.height / 2;
  } else if (root.child_count == 0) {
    // Not expected after the expansion, but an answer must still be a free cell.
    for (int i = 0; i < MAX_CELLS; ++i) {
      // The index is x * MAX_SIDE + y, so both halves are tested to skip cells outside a smaller
      // board.
      if (i % MAX_SIDE < geometry.height && i / MAX_SIDE < geometry.width &&
          root.position->board[i] == EMPTY_CELL) {
        x = i / MAX_SIDE;
        y = i % MAX_SIDE;
        break;
      }
    }
  } else {
    int best_slot = 0;
    // With 40 entries, 4,000 visits still choose by score and 4,001 by visits.
    if (root.visits > root.child_count * 100) {
      int32_t best_visits = -1;
      for (int i = 0; i < root.child_count; ++i) {
        // A slot the search has not extended is null and counts as 0 visits.
        const int32_t visits = root.children[i] != nullptr ? root.children[i]->visits : 0;
        if (visits > best_visits) {
          best_visits = visits;
          best_slot = i;
        }
      }
    } else {
      for (int i = 1; i < root.child_count; ++i) {
        if (root.entries[i].score > root.entries[best_slot].score) best_slot = i;
      }
    }
    x = move_x(root.entries[best_slot].move);
    y = move_y(root.entries[best_slot].move);
  }
  return root.position->engine_candidates.scores[board_index(x, y)] > WIN_THRESHOLD ? 1 : 0;
}
