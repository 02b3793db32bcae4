#include "search/walk.h"

#include "eval/apply.h"

namespace {

CellValue side_at(const Walk& walk, int depth) {
  return depth % 2 == 0 ? walk.root_mover : other_side(walk.root_mover);
}

void change(Walk& walk, int cell, CellValue value, bool network) {
  change_cell(walk.position, cell / MAX_SIDE, cell % MAX_SIDE, value, Update::BOARD,
              network ? &walk.network : nullptr, &walk.threats);
}

// Takes every stone of the walk off the board.
void take_off_all(Walk& walk) {
  WalkPath& applied = walk.applied;
  while (applied.depth > 0) {
    --applied.depth;
    change(walk, applied.cells[applied.depth], EMPTY_CELL, true);
  }
}

}  // namespace

void walk_begin(Walk& walk, const Position& root, CellValue to_move) {
  copy_position(walk.position, root, false);
  walk.position.last_mover = other_side(to_move);
  const Geometry geometry = root.geometry;
  net_refresh(walk.network, walk.position.board, geometry.width, geometry.height);
  threat_view_refresh(walk.threats, walk.position.board, geometry, root.rule);
  walk.root_mover = to_move;
  walk.root_hash = root.hash;
  walk.applied.depth = 0;
  walk.wanted.depth = 0;
  for (CellValue& cell : walk.want) cell = EMPTY_CELL;
}

void walk_to_root(Walk& walk) {
  walk.wanted.depth = 0;
}

void walk_descend(Walk& walk, int cell) {
  walk.wanted.cells[walk.wanted.depth++] = static_cast<int16_t>(cell);
}

CellValue walk_mover(const Walk& walk) {
  return side_at(walk, walk.wanted.depth);
}

// The board depends only on which stones lie where, not on the order they came in: a sync
// takes off the stones the descent does not want and places those it lacks, so that two
// descents that share stones at different depths (sibling lines of the same fight) pay only
// for their difference.
void walk_sync(Walk& walk) {
  CellValue* want = walk.want;
  const WalkPath& wanted = walk.wanted;
  for (int i = 0; i < wanted.depth; ++i) want[wanted.cells[i]] = side_at(walk, i);
  WalkPath& applied = walk.applied;
  int kept = 0;
  for (int i = 0; i < applied.depth; ++i) {
    const int cell = applied.cells[i];
    if (want[cell] == walk.position.board[cell]) {
      want[cell] = EMPTY_CELL;  // already there
      applied.cells[kept++] = static_cast<int16_t>(cell);
    } else {
      change(walk, cell, EMPTY_CELL, true);
    }
  }
  applied.depth = kept;
  for (int i = 0; i < wanted.depth; ++i) {
    const int cell = wanted.cells[i];
    if (want[cell] == EMPTY_CELL) continue;
    change(walk, cell, want[cell], true);
    want[cell] = EMPTY_CELL;
    applied.cells[applied.depth++] = static_cast<int16_t>(cell);
  }
  walk.position.last_mover = other_side(walk_mover(walk));
}

void walk_try(Walk& walk, int cell, CellValue side) {
  change(walk, cell, side, false);
}

void walk_take_back(Walk& walk, int cell) {
  // The network never saw the stone: only the board and the view take it back.
  change(walk, cell, EMPTY_CELL, false);
  walk.position.last_mover = other_side(walk_mover(walk));
}

void walk_end(Walk& walk) {
  take_off_all(walk);
  walk.wanted.depth = 0;
}
