// The guided search's walked position: one board that follows each descent from the root and
// back, with the network's state and the threat view following it through the position's one
// change operation. A descent's stones are placed only when the position is read, and only those
// the board does not hold already from the previous descent: consecutive descents share most of
// their stones.
#pragma once

#include <cstdint>

#include "net/net.h"
#include "position/position.h"
#include "position/threat_view.h"

// Stones below the root: a descent's in order (the sides alternate from the root's mover), or
// the walk's on the board.
struct WalkPath {
  int16_t cells[MAX_CELLS];
  int depth;
};

// position's board is the root's with the stones of applied (in any order); threats describes it
// (the design's scores and lists in position are not kept). wanted is the descent's path so far.
// want is scratch for a sync, all EMPTY_CELL between syncs. The network's outputs for each side
// to move follow the board only when walk_network reads them, so that stones placed and taken
// off again in between cost nothing: net_seen[v] is the board as the state's view v (0: the
// engine to move) has it, net_changed[v] the cells changed since (each once, net_listed[v] set),
// and the state's stone count is set at the read.
struct Walk {
  Position position;
  NetState network;
  ThreatView threats;
  CellValue root_mover;  // the side to move at the root
  uint64_t root_hash;
  WalkPath applied;
  WalkPath wanted;
  CellValue want[MAX_CELLS];
  CellValue net_seen[2][MAX_CELLS];
  int16_t net_changed[2][MAX_CELLS];
  int net_changed_count[2];
  bool net_listed[2][MAX_CELLS];
  int16_t root_stones;  // the network's count at the root
};

// The walk at the root position (its board, geometry and rule), with `to_move` to play there.
void walk_begin(Walk& walk, const Position& root, CellValue to_move);

// The descent goes back to the root / one move further (the side to move at its end plays the
// cell). Nothing changes on the board until walk_sync.
void walk_to_root(Walk& walk);
void walk_descend(Walk& walk, int cell);

// The side to move at the descent's end.
CellValue walk_mover(const Walk& walk);

// Brings the board and the threat view to the descent's end.
void walk_sync(Walk& walk);

// The network's state, with its outputs for to_move brought to the synced board.
const NetState& walk_network(Walk& walk, CellValue to_move);

// Plays a stone of the side to move on the synced board for a look ahead that walk_take_back
// undoes; the network does not follow (it is read only at the descent's end).
void walk_try(Walk& walk, int cell, CellValue side);
void walk_take_back(Walk& walk, int cell);

// Takes every stone of the descent off again: the board is the root's.
void walk_end(Walk& walk);
