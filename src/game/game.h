// Game state: the current position as the root of the search graph, and every stone played.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "rules/rules.h"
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

// An empty, evaluated position of the geometry under the rule with the engine to move, outside
// the graph and the map: the root of every new game.
TreeNode* new_empty_position(Geometry geometry, const GameRule& rule);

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

// Starts a game of the given size with the random generator seeded; false, and nothing changed,
// for a size outside MIN_SIDE .. MAX_SIDE.
bool game_init(int width, int height, uint32_t seed);
// Starts the same size again.
void game_restart();

// Whether a game was started, and its geometry ({0, 0} before the first).
bool game_started();
Geometry game_geometry();

bool cell_is_free(int x, int y);
// The stone operations: false, and nothing changed, for an occupied or off-board cell. What the
// move brings about (a win, a chance, a learning file not written) goes to notice.
bool apply_own_move(int x, int y, NoticeSink notice = nullptr);
bool apply_opponent_move(int x, int y, NoticeSink notice = nullptr);
bool apply_blocked_cell(int x, int y);
// True when the cell held a stone or a blocked mark and is now empty.
bool take_back(int x, int y);

// Makes the root a position with the engine to move, for a move asked when the engine moved
// last (after PLAY, or a BOARD block ending with its own stone): out of the map, no children.
void hand_move_to_engine();

// Internal steps of a played move, exposed for tests.
// Makes the child of slot (made, with force, where the search made none) the new root and
// returns it: it leaves every parent. The old root stays, detached, for release_retired_root.
TreeNode* advance_root(TreeNode* root, int slot, NoticeSink notice = nullptr);
void place_on_root(int x, int y, CellValue mover);
// Releases every child of root with what hangs only below it, and clears root's entries.
void drop_children(TreeNode* root);

// Frees the previous root that advance_root left behind with what hung only below it, if any.
// Until then it is detached from the graph but still counts in node_count.
void release_retired_root();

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

// Sets game_rule from INFO rule and the root's stones (black_side, the engine to move); when
// that changes how positions are judged, the root is evaluated again and loses its children.
void update_game_rule();

// The empty cells of the root that black may not play under INFO rule, as board indexes in
// column order; black is found as for a turn of the side to move. Returns how many it wrote
// (none unless the rule is renju); cells holds room for every cell of the board.
int forbidden_cells(int* cells);

// Readies the root for the engine's search: the engine to move, the rule's black side settled,
// the entries expanded when it has none. Returns the root.
TreeNode* prepare_root(NoticeSink notice);

// What the threat solver decided at the root before the search: the engine's proven win, whose
// first move is (x, y), or a defence that cut the root's candidates down to `kept` moves.
enum class ThreatDecision : uint8_t { NONE, OWN_WIN, DEFENCE };
struct ThreatPlay {
  ThreatDecision decision;
  int x;
  int y;
  int candidates;
  int kept;
};

// Runs the threat solver on the root until end or until *stop is above 0: the engine's own win,
// by fours or by threats, is reported for playing; failing that, when the opponent has one, the
// root's ChildEntries are cut to the moves after which the opponent's win is no longer proven
// (none cut when every move or none is such a move).
ThreatPlay threat_play(TreeNode* root, std::chrono::steady_clock::time_point end,
                       const std::atomic<int32_t>* stop);

// The worker's turn: chooses the engine's move from the learning files, the book or the search.
// The caller plays it (apply_own_move). On a full board it is -1, -1, after a NO_EMPTY_CELL
// notice.
ChosenMove think_turn(const TurnControl& control);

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

// Analyses up to count of the engine's moves at the root, best first: first (a free cell), then
// the root's other entries by visits, then by score. Returns how many it wrote.
int analyse_root_moves(ChosenMove first, int count, MoveAnalysis* analyses);

// The root's visits, in the count of MoveAnalysis::visits: a result backed up along several
// paths counts once for each, and the kept graph brings earlier turns' visits.
int32_t root_visits();

// The move the engine would choose now in the current position (while its search runs, say).
ChosenMove current_best_move();

// Drops the search graph kept below the root; the position stays.
void clear_search_graph();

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
Swap2Answer think_swap2(const Swap2Position& position, const TurnControl& control);
