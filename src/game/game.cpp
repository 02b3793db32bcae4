#include "game/game.h"

#include <cstring>

#include "book/book.h"
#include "book/learning.h"
#include "eval/apply.h"
#include "eval/candidates.h"
#include "eval/score.h"
#include "rules/rules.h"
#include "search/node.h"

TreeNode* root_node = nullptr;
MoveHistory move_history;

namespace {
// The root that the last advance left behind, not yet freed.
TreeNode* retired_root = nullptr;
}  // namespace

namespace {

void clear_history() {
  std::memset(&move_history, 0xFF, sizeof move_history);  // every entry -1
}

void release_root(TreeNode* root) {
  release_node(root);
  free_node_record(root);
}

// The slot whose move is (x, y); the last one when several match, -1 when none. The entries are
// moves of the side to move at the root, so a stone of the other side never matches: following
// its slot would put it on the board in the wrong colour.
int matching_slot(const TreeNode& root, int x, int y, CellValue mover) {
  if (root.position.last_mover == mover) return -1;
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

// Stores the pairs that for_each_pair hands over, one by one. Every file that fails is told by
// its own path, and the remaining pairs are still tried.
template <typename ForEachPair>
void learn(ForEachPair for_each_pair, NoticeSink notice) {
  const GameRule rule = root_node->position.rule;
  for_each_pair([notice, &rule](int32_t signature, int32_t move_score, int32_t move_number) {
    if (!learning_store(signature, move_score, move_number, rule)) {
      tell(notice, {.kind = NoticeKind::LEARNING_NOT_WRITTEN,
                    .path = learning_file_path(move_number, rule)});
    }
  });
}

}  // namespace

void release_retired_root() {
  if (retired_root == nullptr) return;
  release_root(retired_root);
  retired_root = nullptr;
}

bool game_init(int width, int height, uint32_t seed) {
  if (!is_valid_size(width, height)) return false;
  // A new game keeps the rule that INFO set; the first one starts in freestyle.
  const GameRule rule = root_node != nullptr ? root_node->position.rule : GameRule{};
  release_retired_root();
  if (root_node != nullptr) release_root(root_node);
  node_count = 0;
  root_node = new_empty_position(make_geometry(width, height), rule);
  book_init();
  install_window_weights();
  seed_random(seed);
  clear_history();
  return true;
}

void game_restart() {
  TreeNode* fresh = new_empty_position(root_node->position.geometry, root_node->position.rule);
  release_retired_root();
  if (root_node != nullptr) release_root(root_node);
  root_node = fresh;
  clear_history();
}

bool game_started() {
  return root_node != nullptr;
}

Geometry game_geometry() {
  return root_node != nullptr ? root_node->position.geometry : Geometry{};
}

TreeNode* new_empty_position(Geometry geometry, const GameRule& rule) {
  TreeNode* node = allocate_node(true);
  make_empty_position(node->position, geometry, rule, true);
  return node;
}

bool opponent_has_five(const Position& position) {
  const CandidateList& opponent = position.opponent_candidates;
  const int best = best_candidate(opponent, position.geometry);
  return best >= 0 && opponent.scores[cell_board_index(position.geometry, best)] >= WIN_SCORE;
}

void clear_history_below(MoveHistory& history, int end) {
  for (int i = 1; i < end; ++i) {
    history.own_signatures[i] = -1;
    history.own_move_scores[i] = -1;
    history.opponent_signatures[i] = -1;
    history.opponent_move_scores[i] = -1;
  }
}

bool cell_is_free(int x, int y) {
  return on_board(root_node->position.geometry, x, y) &&
         root_node->position.board[board_index(x, y)] == EMPTY_CELL;
}

void clear_search_graph() {
  release_retired_root();
  drop_children(root_node);
}

void drop_children(TreeNode* root) {
  release_children(root);
  root->child_count = 0;
}

TreeNode* advance_root(TreeNode* old_root, int slot, NoticeSink notice) {
  TreeNode* child = old_root->children[slot];
  if (child == nullptr) {
    int32_t long_sequence = 0;
    make_child(old_root, slot, true, &long_sequence);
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
  release_retired_root();
  retired_root = old_root;
  return child;
}

void place_on_root(int x, int y, CellValue mover) {
  unmap_node(root_node);
  change_cell(root_node->position, x, y, mover);
  drop_children(root_node);
}

void update_game_rule() {
  Position& position = root_node->position;
  const GameRule rule = decode_rule(engine_settings.rule,
                                    black_side(position.board, position.geometry, ENGINE_STONE));
  if (same_rule(rule, position.rule)) {
    position.rule = rule;
    return;
  }
  unmap_node(root_node);
  change_rule(position, rule);
  drop_children(root_node);
}

int forbidden_cells(int* cells) {
  const Position& position = root_node->position;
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

void hand_move_to_engine() {
  TreeNode* root = root_node;
  if (root->position.last_mover == OPPONENT_STONE) return;
  // The children are the opponent's moves; the board stays, the side to move changes.
  unmap_node(root);
  root->position.last_mover = OPPONENT_STONE;
  drop_children(root_node);
}

bool apply_own_move(int x, int y, NoticeSink notice) {
  if (!cell_is_free(x, y)) return false;
  // A BOARD block places the engine's stones before any turn: judge them by the current rule.
  update_game_rule();
  const int n = root_node->position.stone_count;
  const int32_t score = root_node->position.engine_candidates.scores[board_index(x, y)];
  move_history.own_signatures[n] = root_node->position.engine_candidates.signature;
  move_history.own_move_scores[n] = score;

  const bool engine_wins = score >= WIN_SCORE;
  if (engine_wins) {
    tell(notice, {.kind = NoticeKind::ENGINE_WINS});
    // The last moves before the win (move numbers n - 3 .. n) are neither learned nor cleared.
    learn([n](auto store) { for_each_learned_own_move(move_history, n, store); }, notice);
    clear_history_below(move_history, n - 3);
  }

  const int slot = matching_slot(*root_node, x, y, ENGINE_STONE);
  if (slot >= 0) {
    tell_chance(*root_node, slot, NoticeKind::ENGINE_CHANCE, notice);
    root_node = advance_root(root_node, slot, notice);
  } else {
    place_on_root(x, y, ENGINE_STONE);
  }

  if (engine_wins || !opponent_has_five(root_node->position)) return true;
  tell(notice, {.kind = NoticeKind::OPPONENT_WINS});
  const int m = root_node->position.stone_count;
  learn(
      [m](auto store) {
        for (int i = 1; i < m; ++i) {
          if (move_history.opponent_signatures[i] >= 0 &&
              move_history.opponent_move_scores[i] >= 0) {
            store(move_history.opponent_signatures[i], move_history.opponent_move_scores[i], i);
          }
        }
      },
      notice);
  clear_history_below(move_history, m);
  return true;
}

bool apply_opponent_move(int x, int y, NoticeSink notice) {
  if (!cell_is_free(x, y)) return false;
  const int n = root_node->position.stone_count;
  move_history.opponent_signatures[n] = root_node->position.opponent_candidates.signature;
  move_history.opponent_move_scores[n] =
      root_node->position.opponent_candidates.scores[board_index(x, y)];
  const int slot = matching_slot(*root_node, x, y, OPPONENT_STONE);
  if (slot >= 0) {
    tell_chance(*root_node, slot, NoticeKind::OPPONENT_CHANCE, notice);
    root_node = advance_root(root_node, slot, notice);
    release_retired_root();
  } else {
    place_on_root(x, y, OPPONENT_STONE);
  }
  return true;
}

bool apply_blocked_cell(int x, int y) {
  if (!cell_is_free(x, y)) return false;
  unmap_node(root_node);
  change_cell(root_node->position, x, y, BLOCKED_CELL);
  // Children were built without the blocked cell; following one later would drop it again.
  drop_children(root_node);
  return true;
}

bool take_back(int x, int y) {
  if (!on_board(root_node->position.geometry, x, y)) return false;
  if (root_node->position.board[board_index(x, y)] == EMPTY_CELL) return false;
  unmap_node(root_node);
  change_cell(root_node->position, x, y, EMPTY_CELL);
  drop_children(root_node);
  return true;
}
