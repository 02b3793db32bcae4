#include "search/walk.h"

#include <cstring>

#include "eval/apply.h"

namespace {

CellValue side_at(const Walk& walk, int depth) {
  return depth % 2 == 0 ? walk.root_mover : other_side(walk.root_mover);
}

void change(Walk& walk, int cell, CellValue value) {
  change_cell(walk.position, cell / MAX_SIDE, cell % MAX_SIDE, value, Update::BOARD, nullptr,
              &walk.threats);
}

// A stone of the walk placed or taken off: both views of the network have it to catch up on.
void change_walked(Walk& walk, int cell, CellValue value) {
  change(walk, cell, value);
  for (int view = 0; view < 2; ++view) {
    if (walk.net_listed[view][cell]) continue;
    walk.net_listed[view][cell] = true;
    walk.net_changed[view][walk.net_changed_count[view]++] = static_cast<int16_t>(cell);
  }
}

// Takes every stone of the walk off the board.
void take_off_all(Walk& walk) {
  WalkPath& applied = walk.applied;
  while (applied.depth > 0) {
    --applied.depth;
    change_walked(walk, applied.cells[applied.depth], EMPTY_CELL);
  }
}

}  // namespace

void walk_begin(Walk& walk, const Position& root, CellValue to_move) {
  copy_position(walk.position, root, false);
  walk.position.last_mover = other_side(to_move);
  const Geometry geometry = root.geometry;
  net_refresh(walk.network, walk.position.board, geometry.width, geometry.height);
  walk.root_stones = walk.network.stones;
  for (int view = 0; view < 2; ++view) {
    std::memcpy(walk.net_seen[view], walk.position.board, sizeof walk.net_seen[view]);
    std::memset(walk.net_listed[view], 0, sizeof walk.net_listed[view]);
    walk.net_changed_count[view] = 0;
  }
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
      change_walked(walk, cell, EMPTY_CELL);
    }
  }
  applied.depth = kept;
  for (int i = 0; i < wanted.depth; ++i) {
    const int cell = wanted.cells[i];
    if (want[cell] == EMPTY_CELL) continue;
    change_walked(walk, cell, want[cell]);
    want[cell] = EMPTY_CELL;
    applied.cells[applied.depth++] = static_cast<int16_t>(cell);
  }
  walk.position.last_mover = other_side(walk_mover(walk));
}

const NetState& walk_network(Walk& walk, CellValue to_move) {
  const int view = to_move == ENGINE_STONE ? 0 : 1;
  CellValue* seen = walk.net_seen[view];
  const CellValue* board = walk.position.board;
  for (int i = 0; i < walk.net_changed_count[view]; ++i) {
    const int cell = walk.net_changed[view][i];
    walk.net_listed[view][cell] = false;
    if (seen[cell] == board[cell]) continue;
    const int x = cell / MAX_SIDE, y = cell % MAX_SIDE;
    if (seen[cell] != EMPTY_CELL)
      net_change_view(walk.network, board, x, y, seen[cell], -1, to_move);
    if (board[cell] != EMPTY_CELL)
      net_change_view(walk.network, board, x, y, board[cell], 1, to_move);
    seen[cell] = board[cell];
  }
  walk.net_changed_count[view] = 0;
  walk.network.stones = static_cast<int16_t>(walk.root_stones + walk.applied.depth);
  return walk.network;
}

void walk_try(Walk& walk, int cell, CellValue side) {
  change(walk, cell, side);
}

void walk_take_back(Walk& walk, int cell) {
  // The network never saw the stone: only the board and the view take it back.
  change(walk, cell, EMPTY_CELL);
  walk.position.last_mover = other_side(walk_mover(walk));
}

void walk_end(Walk& walk) {
  take_off_all(walk);
  walk.wanted.depth = 0;
}
