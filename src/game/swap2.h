// Swap2: the opening the engine proposes, and its choices after three and after five stones.
#pragma once

#include "game/turn.h"
#include "types.h"

struct Game;

// The stones of a swap2 opening so far, in the order played: black, white, black, white, black.
constexpr int MAX_SWAP2_STONES = 5;
struct Swap2Position {
  int count = 0;  // 0, 3 or 5
  MoveCode stones[MAX_SWAP2_STONES] = {};
};

// The engine's swap2 answer: it takes black (the opponent moves next, as white), or it places
// these stones in order: the opening's three, white's fourth, or the fourth and the fifth.
struct Swap2Answer {
  bool swap = false;
  int count = 0;
  MoveCode stones[3] = {};
};

// The engine's swap2 choice for the given stones, from searches within the turn's time. The game
// starts afresh for it and is left as a new game of the same size: the position to play on comes
// with the manager's next BOARD.
Swap2Answer think_swap2(Game& game, const Swap2Position& position, const TurnControl& control);
