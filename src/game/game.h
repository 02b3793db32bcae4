// Game state: the current position as the root of the search graph, and every stone played.
#pragma once

#include <cstdint>

struct TreeNode;

// The current position; owned by the game state, never in a parent list.
extern TreeNode* root_node;

// Starts a game of the given size; answers "OK" or "ERROR size of the board".
void game_init(int width, int height);
// Starts the same size again; answers "OK".
void game_restart();

bool cell_is_free(int x, int y);
void apply_own_move(int x, int y);
void apply_opponent_move(int x, int y);
void apply_blocked_cell(int x, int y);
// True when the cell held a stone or a blocked mark and is now empty.
bool take_back(int x, int y);

// The worker's turn: chooses a move and answers it through play_own_move.
void think_turn();
