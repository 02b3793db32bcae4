#include "game/game.h"

#include <cstring>

#include "book/book.h"
#include "book/learning.h"
#include "eval/apply.h"
#include "eval/candidates.h"
#include "eval/score.h"
#include "rules/rules.h"
#include "search/node.h"

namespace {

void release_root(SearchGraph& graph, TreeNode* root) {
  release_node(graph, root);
  free_node_record(root);
}

// An empty, evaluated position of the geometry under the rule with the engine to move, outside
// the graph's map: the root of every new game.
TreeNode* new_empty_position(SearchGraph& graph, Geometry geometry, const GameRule& rule) {
  TreeNode* node = allocate_node(graph, true);
  make_empty_position(*node->position, geometry, rule, true);
  return node;
}

// The slot whose move is (x, y); the last one when several match, -1 when none. The entries are
// moves of the side to move at the root, so a stone of the other side never matches: following
// its slot would put it on the board in the wrong colour.
int matching_slot(const TreeNode& root, int x, int y, CellValue mover) {
  if (root.position->last_mover == mover) return -1;
  int found = -1;
  for (int i = 0; i < root.child_count; ++i) {
    if (move_x(root.entries[i].move) == x && move_y(root.entries[i].move) == y) found = i;
  }
  return found;
}

// A move the search visited often enough is announced with its estimate.
void tell_chance(const TreeNode& root, int slot, NoticeKind chance, NoticeSink notice) {
  const TreeNode* child = root.children[slot];
  if (child != nullptr && child->visits > 99) {
    tell(notice, {.kind = chance, .figure = static_cast<int32_t>(100.0 * child->win_rate * 0.5)});
  }
}

// Stores a pair that a decided game teaches, in the rule's learning files. Every file that fails
// is told by its own path, and the remaining pairs are still tried.
struct Learner {
  const GameRule& rule;
  NoticeSink notice;
  void operator()(int32_t signature, int32_t move_score, int32_t move_number) const {
    if (!learning_store(signature, move_score, move_number, rule)) {
      tell(notice, {.kind = NoticeKind::LEARNING_NOT_WRITTEN,
                    .path = learning_file_path(move_number, rule)});
    }
  }
};

}  // namespace

void clear_history(MoveHistory& history) {
  std::memset(&history, 0xFF, sizeof history);  // every entry -1
}

void clear_history_below(MoveHistory& history, int end) {
  for (int i = 1; i < end; ++i) {
    history.own_signatures[i] = -1;
    history.own_move_scores[i] = -1;
    history.opponent_signatures[i] = -1;
    history.opponent_move_scores[i] = -1;
  }
}

bool opponent_has_five(const Position& position) {
  const CandidateList& opponent = position.opponent_candidates;
  const int best = best_candidate(opponent);
  return best >= 0 && opponent.scores[cell_board_index(position.geometry, best)] >= WIN_SCORE;
}

void release_retired_root(Game& game) {
  if (game.retired_root == nullptr) return;
  release_root(game.graph, game.retired_root);
  game.retired_root = nullptr;
}

void release_game(Game& game) {
  release_retired_root(game);
  if (game.root != nullptr) release_root(game.graph, game.root);
  game.root = nullptr;
  lean_graph_clear(game.guided);
}

bool game_init(Game& game, int width, int height, uint32_t seed) {
  if (!is_valid_size(width, height)) return false;
  release_game(game);
  game.graph.node_count = 0;
  game.root = new_empty_position(game.graph, make_geometry(width, height), game.rule);
  book_init();
  install_window_weights();
  seed_random(seed);
  clear_history(game.history);
  return true;
}

void game_restart(Game& game) {
  TreeNode* fresh = new_empty_position(game.graph, game.root->position->geometry, game.rule);
  release_game(game);
  game.root = fresh;
  clear_history(game.history);
}

bool game_started(const Game& game) {
  return game.root != nullptr;
}

Geometry game_geometry(const Game& game) {
  return game.root != nullptr ? game.root->position->geometry : Geometry{};
}

bool cell_is_free(const Game& game, int x, int y) {
  return on_board(game.root->position->geometry, x, y) &&
         game.root->position->board[board_index(x, y)] == EMPTY_CELL;
}

void clear_search_graph(Game& game) {
  release_retired_root(game);
  drop_children(game.graph, game.root);
  lean_graph_clear(game.guided);
}

void drop_children(SearchGraph& graph, TreeNode* root) {
  release_children(graph, root);
  root->child_count = 0;
}

void advance_root(Game& game, int slot, NoticeSink notice) {
  TreeNode* old_root = game.root;
  TreeNode* child = old_root->children[slot];
  if (child == nullptr) {
    int32_t long_sequence = 0;
    make_child(game.graph, old_root, slot, true, &long_sequence);
    if (long_sequence > 0) {
      tell(notice, {.kind = NoticeKind::LONG_THREAT_SEQUENCE, .figure = long_sequence});
    }
    child = old_root->children[slot];
  }
  // Unlink the new root from its parents (the old root) so that releasing them leaves it alone.
  for (int p = 0; p < child->parent_count; ++p) {
    TreeNode* parent = child->parents[p];
    for (int i = 0; i < parent->child_count; ++i) {
      if (parent->children[i] == child) parent->children[i] = nullptr;
    }
    child->parents[p] = nullptr;
  }
  child->parent_count = 0;
  // The old graph is freed by release_retired_root: after the answer line for the engine's own
  // move, at once for every other change.
  release_retired_root(game);
  game.retired_root = old_root;
  game.root = child;
}

void place_on_root(Game& game, int x, int y, CellValue mover) {
  unmap_node(game.graph, game.root);
  change_cell(*game.root->position, x, y, mover);
  drop_children(game.graph, game.root);
}

void update_game_rule(Game& game) {
  Position& position = *game.root->position;
  const GameRule rule = decode_rule(engine_settings.rule,
                                    black_side(position.board, position.geometry, ENGINE_STONE));
  game.rule = rule;
  if (same_rule(rule, position.rule)) {
    position.rule = rule;
    return;
  }
  unmap_node(game.graph, game.root);
  change_rule(position, rule);
  drop_children(game.graph, game.root);
  // The guided graph's results were judged under the old rule.
  lean_graph_clear(game.guided);
}

int forbidden_cells(const Game& game, int* cells) {
  const Position& position = *game.root->position;
  const Geometry geometry = position.geometry;
  const CellValue to_move = other_side(position.last_mover);
  const GameRule rule =
      decode_rule(engine_settings.rule, black_side(position.board, geometry, to_move));
  if (!rule.renju) return 0;
  int count = 0;
  for (int x = 0; x < geometry.width; ++x) {
    for (int y = 0; y < geometry.height; ++y) {
      if (is_forbidden(position.board, geometry, board_index(x, y), rule))
        cells[count++] = board_index(x, y);
    }
  }
  return count;
}

void hand_move_to_engine(Game& game) {
  TreeNode* root = game.root;
  if (root->position->last_mover == OPPONENT_STONE) return;
  // The children are the opponent's moves; the board stays, the side to move changes.
  unmap_node(game.graph, root);
  root->position->last_mover = OPPONENT_STONE;
  drop_children(game.graph, root);
}

bool apply_own_move(Game& game, int x, int y, NoticeSink notice) {
  if (!cell_is_free(game, x, y)) return false;
  // A BOARD block places the engine's stones before any turn: judge them by the current rule.
  update_game_rule(game);
  const Position& position = *game.root->position;
  const int n = position.stone_count;
  const int32_t score = position.engine_candidates.scores[board_index(x, y)];
  game.history.own_signatures[n] = position.engine_candidates.signature;
  game.history.own_move_scores[n] = score;

  const bool engine_wins = score >= WIN_SCORE;
  if (engine_wins) {
    tell(notice, {.kind = NoticeKind::ENGINE_WINS});
    // The last moves before the win (move numbers n - 3 .. n) are neither learned nor cleared.
    learn_own_win(game.history, n, Learner{game.rule, notice});
  }

  const int slot = matching_slot(*game.root, x, y, ENGINE_STONE);
  if (slot >= 0) {
    tell_chance(*game.root, slot, NoticeKind::ENGINE_CHANCE, notice);
    advance_root(game, slot, notice);
  } else {
    place_on_root(game, x, y, ENGINE_STONE);
  }

  if (engine_wins || !opponent_has_five(*game.root->position)) return true;
  tell(notice, {.kind = NoticeKind::OPPONENT_WINS});
  learn_opponent_win(game.history, game.root->position->stone_count, Learner{game.rule, notice});
  return true;
}

bool apply_opponent_move(Game& game, int x, int y, NoticeSink notice) {
  if (!cell_is_free(game, x, y)) return false;
  const Position& position = *game.root->position;
  const int n = position.stone_count;
  game.history.opponent_signatures[n] = position.opponent_candidates.signature;
  game.history.opponent_move_scores[n] = position.opponent_candidates.scores[board_index(x, y)];
  const int slot = matching_slot(*game.root, x, y, OPPONENT_STONE);
  if (slot >= 0) {
    tell_chance(*game.root, slot, NoticeKind::OPPONENT_CHANCE, notice);
    advance_root(game, slot, notice);
    release_retired_root(game);
  } else {
    place_on_root(game, x, y, OPPONENT_STONE);
  }
  return true;
}

bool apply_blocked_cell(Game& game, int x, int y) {
  if (!cell_is_free(game, x, y)) return false;
  unmap_node(game.graph, game.root);
  change_cell(*game.root->position, x, y, BLOCKED_CELL);
  // Children were built without the blocked cell; following one later would drop it again.
  drop_children(game.graph, game.root);
  return true;
}

bool take_back(Game& game, int x, int y) {
  if (!on_board(game.root->position->geometry, x, y)) return false;
  if (game.root->position->board[board_index(x, y)] == EMPTY_CELL) return false;
  unmap_node(game.graph, game.root);
  change_cell(*game.root->position, x, y, EMPTY_CELL);
  drop_children(game.graph, game.root);
  return true;
}
