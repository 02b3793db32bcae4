// The game: its position as the root of the search graph kept from turn to turn, its rule, the
// record of the moves that a decided game teaches the learning files, and the changes the
// protocol's commands make to it.
#pragma once

#include <cstdint>

#include "rules/rules.h"
#include "search/lean_graph.h"
#include "search/node.h"
#include "types.h"

// Signatures and move scores of every applied move, by move number (the root's stone_count
// just before the move); -1 marks an empty entry. Feeds the learning files when a game is won.
struct MoveHistory {
  int32_t own_signatures[MAX_CELLS];
  int32_t own_move_scores[MAX_CELLS];
  int32_t opponent_signatures[MAX_CELLS];
  int32_t opponent_move_scores[MAX_CELLS];
};

// One game. It owns its nodes: the root, the retired root and everything below them live in its
// graph until release_game; the guided search's graph holds its own nodes, kept from turn to turn
// until the game, its rule or the graph is dropped. Its root's position is evaluated under its rule (same_rule). Changed
// only by the functions below, and never while a search runs on it.
struct Game {
  TreeNode* root = nullptr;  // the current position, in no parent list; null before game_init
  // The root that the last advance left behind with what hangs only below it, not yet freed.
  TreeNode* retired_root = nullptr;
  SearchGraph graph;
  LeanGraph guided;
  GameRule rule;  // INFO rule, with black as the stones name it
  MoveHistory history;
};

// The learning bookkeeping, on a history of its own: what the game's own moves and the book
// builder's replay of a recorded game both keep.

// Every entry -1.
void clear_history(MoveHistory& history);

// Sets the entries of move numbers 1 to end - 1 to -1 in all four arrays: a decided game has
// passed them on.
void clear_history_below(MoveHistory& history, int end);

// The engine's move of move number n completes five: hands learn(signature, move score, move
// number) the engine's recorded moves of move numbers 1 to n - 4 whose entries are set (the last
// moves before the win are not learned), then clears those entries.
template <typename Learn>
void learn_own_win(MoveHistory& history, int n, Learn learn) {
  for (int i = 1; i < n - 3; ++i) {
    if (history.own_signatures[i] >= 0 && history.own_move_scores[i] >= 0)
      learn(history.own_signatures[i], history.own_move_scores[i], i);
  }
  clear_history_below(history, n - 3);
}

// The opponent can complete five after the engine's move, m stones down: hands learn the
// opponent's recorded moves of move numbers 1 to m - 1, then clears them.
template <typename Learn>
void learn_opponent_win(MoveHistory& history, int m, Learn learn) {
  for (int i = 1; i < m; ++i) {
    if (history.opponent_signatures[i] >= 0 && history.opponent_move_scores[i] >= 0)
      learn(history.opponent_signatures[i], history.opponent_move_scores[i], i);
  }
  clear_history_below(history, m);
}

// True when the opponent's best cell in the position completes five.
bool opponent_has_five(const Position& position);

// Starts a game of the given size with the random generator seeded; false, and nothing changed,
// for a size outside MIN_SIDE .. MAX_SIDE. The rule stays.
bool game_init(Game& game, int width, int height, uint32_t seed);
// Starts the same size again.
void game_restart(Game& game);
// Frees every node of the game; it is then as before game_init (the rule stays).
void release_game(Game& game);

// Whether game_init started the game, and its geometry ({0, 0} before).
bool game_started(const Game& game);
Geometry game_geometry(const Game& game);

bool cell_is_free(const Game& game, int x, int y);

// The stone operations: false, and nothing changed, for an occupied or off-board cell. What the
// move brings about (a win, a chance, a learning file not written) goes to notice.
bool apply_own_move(Game& game, int x, int y, NoticeSink notice = nullptr);
bool apply_opponent_move(Game& game, int x, int y, NoticeSink notice = nullptr);
bool apply_blocked_cell(Game& game, int x, int y);
// True when the cell held a stone or a blocked mark and is now empty.
bool take_back(Game& game, int x, int y);

// Makes the root a position with the engine to move, for a move asked when the engine moved
// last (after PLAY, or a BOARD block ending with its own stone): out of the map, no children.
void hand_move_to_engine(Game& game);

// Sets the game's rule from INFO rule and the root's stones (black_side, the engine to move);
// when that changes how positions are judged, the root is evaluated again and loses its
// children.
void update_game_rule(Game& game);

// The empty cells of the root that black may not play under INFO rule, as board indexes in
// column order; black is found as for a turn of the side to move. Returns how many it wrote
// (none unless the rule is renju); cells holds room for every cell of the board.
int forbidden_cells(const Game& game, int* cells);

// Drops the search graph kept below the root; the position stays.
void clear_search_graph(Game& game);

// The steps of a move on the root, which the stone operations take.
// Makes the child of slot (made, with force, where the search made none) the new root: it leaves
// every parent. The old root stays, detached, for release_retired_root.
void advance_root(Game& game, int slot, NoticeSink notice = nullptr);
// The mover's stone on the root itself, which loses its children.
void place_on_root(Game& game, int x, int y, CellValue mover);
// Releases every child of root with what hangs only below it, and clears root's entries.
void drop_children(SearchGraph& graph, TreeNode* root);

// Frees the previous root that advance_root left behind with what hung only below it, if any.
// Until then it is detached from the graph but still counts in the graph's nodes.
void release_retired_root(Game& game);
