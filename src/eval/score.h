// Window scoring: every empty cell's value for both sides from the five-cell windows through it.
#pragma once

#include <cstdint>

struct Position;

// Attack and defence values indexed by a window's stone count k (index 0 unused for defence).
struct WindowWeights {
  int32_t attack_orthogonal[6];
  int32_t attack_diagonal[6];
  int32_t defence_orthogonal[5];
  int32_t defence_diagonal[5];
};

extern WindowWeights window_weights;

// Installs the fixed weight table; called at every game start.
void install_window_weights();

// Scores cell (x, y) for both sides and stores the results, engine's list first.
void score_cell(int x, int y, Position& position);
