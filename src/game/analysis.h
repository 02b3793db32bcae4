// What the engine thinks of its moves at the root, for GUIs that show it.
#pragma once

#include <cstdint>

#include "game/turn.h"
#include "types.h"

struct Game;

// The longest best line an analysis holds, and the most moves analysed (a root's entries).
constexpr int MAX_ANALYSIS_LINE = 32;
constexpr int MAX_ANALYSED_MOVES = 35;

// What the engine thinks of one of its moves at the root, for a GUI.
struct MoveAnalysis {
  int x;
  int y;
  int32_t visits;       // search iterations through the move
  float win_rate;       // 0 .. 1: the engine's chance after the move (0.5 unsearched)
  int8_t known_result;  // 1: the move wins (a five); -1: the opponent wins after it; 0: unknown
  int8_t known_plies;   // plies until the known result, this move included
  int32_t line_length;  // this move, then the most visited replies as far as the graph goes
  MoveCode line[MAX_ANALYSIS_LINE];
};

// Analyses up to count of the engine's moves at the game's root, best first: first (a free
// cell), then the root's other entries by visits, then by score. Returns how many it wrote.
int analyse_root_moves(const Game& game, ChosenMove first, int count, MoveAnalysis* analyses);

// The root's visits, in the count of MoveAnalysis::visits: a result backed up along several
// paths counts once for each, and the kept graph brings earlier turns' visits.
int32_t root_visits(const Game& game);
