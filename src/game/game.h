// Game state: the current position as the root of the search graph, and every stone played.
#pragma once

#include <cstdint>

#include "types.h"

struct Position;
struct TreeNode;

// Signatures and move scores of every applied move, by move number (the root's stone_count
// just before the move); -1 marks an empty entry. Feeds the learning files when a game is won.
struct MoveHistory {
  int32_t own_signatures[MAX_CELLS];
  int32_t own_move_scores[MAX_CELLS];
  int32_t opponent_signatures[MAX_CELLS];
  int32_t opponent_move_scores[MAX_CELLS];
};

extern MoveHistory move_history;

// The current position; owned by the game state, never in a parent list.
extern TreeNode* root_node;

// An empty, evaluated position of the current board size with the engine to move, outside the
// graph and the map: the root of every new game.
TreeNode* new_empty_position();

// True when the opponent's best cell in the position completes five.
bool opponent_has_five(const Position& position);

// Hands learn(signature, move score, move number) the engine's recorded moves that its win with
// the move of move number n teaches: move numbers 1 to n - 4 whose entries are set. The last
// moves before the win are not learned.
template <typename Learn>
void for_each_learned_own_move(const MoveHistory& history, int n, Learn learn) {
  for (int i = 1; i < n - 3; ++i) {
    if (history.own_signatures[i] >= 0 && history.own_move_scores[i] >= 0)
      learn(history.own_signatures[i], history.own_move_scores[i], i);
  }
}

// Sets the entries of move numbers 1 to end - 1 to -1 in all four arrays: a decided game has
// passed them on.
void clear_history_below(MoveHistory& history, int end);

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

// Makes the root a position with the engine to move, for a move asked when the engine moved
// last (after PLAY, or a BOARD block ending with its own stone): out of the map, no children.
void hand_move_to_engine();

// Internal steps of a played move, exposed for tests.
// Makes the child of slot (made, with force, where the search made none) the new root and
// returns it: it leaves every parent. The old root stays, detached, for release_retired_root.
TreeNode* advance_root(TreeNode* root, int slot);
void place_on_root(int x, int y, CellValue mover);
// Releases every child of root with what hangs only below it, and clears root's entries.
void drop_children(TreeNode* root);

// Frees the previous root that advance_root left behind with what hung only below it, if any.
// Until then it is detached from the graph but still counts in node_count.
void release_retired_root();

// The worker's turn: chooses a move and answers it through play_own_move.
void think_turn();
