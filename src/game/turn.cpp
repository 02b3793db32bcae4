#include "game/turn.h"

#include <algorithm>
#include <chrono>

#include "book/book.h"
#include "book/learning.h"
#include "book/stored_pick.h"
#include "game/game.h"
#include "game/threat_play.h"
#include "platform/platform.h"
#include "rules/rules.h"
#include "search/choose.h"
#include "search/driver.h"
#include "search/expand.h"
#include "search/lean_search.h"
#include "search/node.h"

namespace {

// The threat solver may use this part of the search's time budget left in the turn.
constexpr int64_t SOLVER_SHARE_DIVISOR = 4;

// Asks the threat solver for the root when the turn has time for it; true with (x, y) when the
// engine has a proven win. A defence only narrows the root's entries for the design's search.
// The guided search finds its own defences: its proofs inside the graph weigh every root move,
// where the solver's cut keeps only those its checks of limited depth let through, and it played
// far weaker on the cut.
bool proven_move(Game& game, const TurnControl& control, int& x, int& y) {
  TreeNode* root = game.root;
  const int32_t mode = engine_settings.threat_solver.load();
  if (mode == 0) return false;
  const int64_t left_ms =
      compute_search_limits(*root).time_budget_ms - (tick_count() - control.start_tick);
  if (left_ms < SOLVER_SHARE_DIVISOR) return false;
  const ThreatPlay play = threat_play(
      game.graph, root,
      std::chrono::steady_clock::now() + std::chrono::milliseconds(left_ms / SOLVER_SHARE_DIVISOR),
      control.stop, !guided_search_active());
  if (mode >= 2 && play.decision == ThreatDecision::OWN_WIN) {
    tell(control.notice, {.kind = NoticeKind::THREAT_WIN, .figure = play.x, .second = play.y});
  }
  if (mode >= 2 && play.decision == ThreatDecision::DEFENCE) {
    tell(control.notice,
         {.kind = NoticeKind::THREAT_DEFENCE, .figure = play.kept, .second = play.candidates});
  }
  if (play.decision != ThreatDecision::OWN_WIN) return false;
  x = play.x;
  y = play.y;
  return true;
}

// Turns the scores a lookup found into a move; false when none fits.
bool pick_from_lookup(const CandidateList& candidates, const StoredMoves& stored, int& x, int& y) {
  if (stored.count <= 0) return false;
  pick_stored_move(candidates, stored, x, y);
  return x >= 0 && y >= 0;
}

}  // namespace

TreeNode* prepare_root(Game& game, NoticeSink notice) {
  release_retired_root(game);  // a BOARD entry may have advanced the root
  hand_move_to_engine(game);
  update_game_rule(game);
  TreeNode* root = game.root;
  if (root->child_count == 0) {
    const int long_sequence = expand_node(root, TREE_MIN_SHARE, TREE_MIN_RATIO);
    if (long_sequence > 0) {
      tell(notice, {.kind = NoticeKind::LONG_THREAT_SEQUENCE, .figure = long_sequence});
    }
  }
  return root;
}

ChosenMove think_turn(Game& game, const TurnControl& control) {
  int x = -1;
  int y = -1;
  int64_t iterations = 0;
  TreeNode* root = prepare_root(game, control.notice);
  const GameRule& rule = root->position->rule;
  const bool renju_black = rule.renju && rule.black == ENGINE_STONE;
  // With candidates but no entry, the expansion found every empty cell forbidden.
  const bool no_move =
      renju_black && root->child_count == 0 && root->position->engine_candidates.ring_count > 0;
  if (no_move) tell(control.notice, {.kind = NoticeKind::EVERY_CELL_FORBIDDEN});
  const int32_t signature = root->position->engine_candidates.signature;
  const int move_number = root->position->stone_count;

  // Learned moves first, then the book.
  const Position& position = *root->position;
  bool stored =
      move_number > 0 && pick_from_lookup(position.engine_candidates,
                                          learning_lookup(signature, move_number, rule), x, y);
  // The book holds freestyle games.
  if (!stored && move_number >= 1 && move_number <= 199 && is_freestyle(rule)) {
    stored =
        pick_from_lookup(position.engine_candidates, book_lookup(signature, move_number), x, y);
  }
  // A stored move names a cell by its score, which says nothing of renju's forbidden points.
  if (stored && renju_black &&
      is_forbidden(root->position->board, root->position->geometry, board_index(x, y), rule)) {
    stored = false;
  }
  // Then a proven sequence of threats, else the search (the design's on the moves that survive a
  // defence).
  if (!stored && move_number > 2 && !no_move) {
    stored = proven_move(game, control, x, y);
  }
  if (!stored) {
    if (move_number > 2 && !no_move) iterations = search_game_root(game, control);
    const int result = choose_game_move(game, x, y);
    if (result < 0) tell(control.notice, {.kind = NoticeKind::NO_EMPTY_CELL, .figure = result});
  }
  return {x, y, static_cast<int32_t>(std::min<int64_t>(iterations, INT32_MAX))};
}

int64_t search_game_root(Game& game, const TurnControl& control, int64_t end_ms) {
  TreeNode* root = game.root;
  // The turn's clock started when its command arrived: graph updates and a worker that was
  // still finishing its previous answer already used part of it.
  const SearchControl search_control = {
      .stop = control.stop,
      .spent_ms = static_cast<uint32_t>(tick_count() - control.start_tick),
      .notice = control.notice,
      .progress = control.progress,
      .end_ms = end_ms};
  const SearchLimits limits = turn_search_limits(game.graph, *root);
  if (!guided_search_active()) return run_search(game.graph, root, limits, search_control);
  return run_guided_search(game.guided, guided_graph_bytes(search_footprint_bytes(game.graph)),
                           *root->position, ENGINE_STONE, nullptr, limits, search_control);
}

int choose_game_move(const Game& game, int& x, int& y) {
  const TreeNode& root = *game.root;
  const Position& position = *root.position;
  if (guided_search_active() && position.stone_count > 0 &&
      position.stone_count < cell_count(position.geometry)) {
    const int cell = guided_choice(game.guided, position, ENGINE_STONE);
    if (cell >= 0) {
      x = cell / MAX_SIDE;
      y = cell % MAX_SIDE;
      return position.engine_candidates.scores[cell] > WIN_THRESHOLD ? 1 : 0;
    }
  }
  return choose_move(root, x, y);
}

ChosenMove current_best_move(const Game& game) {
  ChosenMove move;
  choose_game_move(game, move.x, move.y);
  return move;
}
