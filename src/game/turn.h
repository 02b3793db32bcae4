// A turn of the engine: its move from the learning files, the book, the threat solver or the
// search, within the control its caller gives.
#pragma once

#include <atomic>
#include <cstdint>

#include "types.h"

struct Game;
struct TreeNode;

// What the caller gives a turn: its stop request, the tick (platform's tick_count) of the command
// that asked for the move, and where notices go while the turn runs.
struct TurnControl {
  const std::atomic<int32_t>* stop = nullptr;
  uint32_t start_tick = 0;
  NoticeSink notice = nullptr;
  bool progress = false;  // SEARCH_PROGRESS notices while the search runs
};

// The move a turn chose: a cell of the board, or -1, -1 when none is free.
struct ChosenMove {
  int x = -1;
  int y = -1;
  int32_t iterations = 0;  // of the turn's search
};

// Readies the root for the engine's search: the engine to move, the rule's black side settled,
// the entries expanded when it has none. Returns the root.
TreeNode* prepare_root(Game& game, NoticeSink notice);

// The worker's turn: chooses the engine's move from the learning files, the book or the search.
// The caller plays it (apply_own_move). On a full board it is -1, -1, after a NO_EMPTY_CELL
// notice.
ChosenMove think_turn(Game& game, const TurnControl& control);

// The search of the game's root (prepare_root made it ready) for the turn's control: the guided
// search on the game's guided graph, or the design's on its graph. Returns the iterations.
int64_t search_game_root(Game& game, const TurnControl& control, int64_t end_ms = INT64_MAX);

// The move the game's search results give at the root, as choose_move answers (-1 on a full
// board, 1 when the move completes five).
int choose_game_move(const Game& game, int& x, int& y);

// The move the engine would choose now in the game's position (while its search runs, say).
ChosenMove current_best_move(const Game& game);
