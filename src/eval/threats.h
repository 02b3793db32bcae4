// ThreatList: one side's threat class of every cell, and all cells ordered by class.
#pragma once

#include <cstdint>

#include "position/position.h"
#include "types.h"

// Threat classes, from a side's point of view.
constexpr int8_t THREAT_NONE = 0;
constexpr int8_t THREAT_THREE = 5;         // makes a three
constexpr int8_t THREAT_ANSWER_TWO = 6;    // answers a three with run count >= 2
constexpr int8_t THREAT_ANSWER_THREE = 8;  // answers a three with run count >= 3
constexpr int8_t THREAT_FOUR = 9;          // makes a four
constexpr int8_t THREAT_BLOCK = 10;        // blocks the other side's five
constexpr int8_t THREAT_WIN = 12;          // completes five

// Computes both classes of cell (x, y) of a position with threat lists, engine's first.
void classify_threats(int x, int y, Position& position);

// Stores the class of one cell and keeps threat_order and threat_pos consistent.
void set_cell_class(ThreatList& list, MoveCode cell, int8_t value);
