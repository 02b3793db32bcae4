// ThreatList: one side's threat class of every cell, and all cells ordered by class.
#pragma once

#include <cstdint>

#include "types.h"

struct TreeNode;

// Threat classes, from a side's point of view.
constexpr int8_t THREAT_NONE = 0;
constexpr int8_t THREAT_THREE = 5;         // makes a three
constexpr int8_t THREAT_ANSWER_TWO = 6;    // answers a three with run count >= 2
constexpr int8_t THREAT_ANSWER_THREE = 8;  // answers a three with run count >= 3
constexpr int8_t THREAT_FOUR = 9;          // makes a four
constexpr int8_t THREAT_BLOCK = 10;        // blocks the other side's five
constexpr int8_t THREAT_WIN = 12;          // completes five

// Copied with its position; only the first board_width * board_height entries of threat_order
// and threat_pos are live. threat_order is in non-increasing class order.
struct ThreatList {
  int16_t threat_order[MAX_CELLS];
  int16_t threat_pos[MAX_CELLS];
  int8_t classes[MAX_CELLS];  // at board_index(x, y)
  int16_t fill_count;
};

void init_threat_list(ThreatList& list);

// Computes both classes of cell (x, y) of a position with threat lists, engine's first.
void classify_threats(int x, int y, TreeNode& position);

// Stores the class of one cell and keeps threat_order and threat_pos consistent.
void set_cell_class(ThreatList& list, MoveCode cell, int8_t value);
