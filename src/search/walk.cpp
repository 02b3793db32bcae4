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

void undo_to(Walk& walk, int depth) {
  while (walk.applied.depth > depth) {
    --walk.applied.depth;
    change(walk, walk.applied.cells[walk.applied.depth], EMPTY_CELL, true);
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
  walk.shared = 0;
}

void walk_to_root(Walk& walk) {
  walk.wanted.depth = 0;
  walk.shared = 0;
}

void walk_descend(Walk& walk, int cell) {
  WalkPath& wanted = walk.wanted;
  if (walk.shared == wanted.depth && walk.shared < walk.applied.depth &&
      walk.applied.cells[walk.shared] == cell) {
    ++walk.shared;
  }
  wanted.cells[wanted.depth++] = static_cast<int16_t>(cell);
}

CellValue walk_mover(const Walk& walk) {
  return side_at(walk, walk.wanted.depth);
}

void walk_sync(Walk& walk) {
  undo_to(walk, walk.shared);
  WalkPath& applied = walk.applied;
  const WalkPath& wanted = walk.wanted;
  while (applied.depth < wanted.depth) {
    const int cell = wanted.cells[applied.depth];
    change(walk, cell, side_at(walk, applied.depth), true);
    applied.cells[applied.depth++] = static_cast<int16_t>(cell);
  }
  walk.shared = applied.depth;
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
  undo_to(walk, 0);
  walk.wanted.depth = 0;
  walk.shared = 0;
}
