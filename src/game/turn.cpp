#include <chrono>

#include "book/book.h"
#include "book/learning.h"
#include "book/stored_pick.h"
#include "game/game.h"
#include "protocol/protocol.h"
#include "search/choose.h"
#include "search/driver.h"
#include "search/expand.h"
#include "search/node.h"

namespace {

// The threat solver may use this part of the search's time budget left in the turn.
constexpr int64_t SOLVER_SHARE_DIVISOR = 4;

// Asks the threat solver for the root when the turn has time for it; true with (x, y) when the
// engine has a proven win. A defence only narrows the root's entries for the search.
bool proven_move(TreeNode* root, int& x, int& y) {
  const int32_t mode = engine_settings.threat_solver.load();
  if (mode == 0) return false;
  const int64_t left_ms =
      compute_search_limits(*root).time_budget_ms - (tick_count() - turn_start_tick);
  if (left_ms < SOLVER_SHARE_DIVISOR) return false;
  const ThreatPlay play =
      threat_play(root, std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(left_ms / SOLVER_SHARE_DIVISOR));
  if (mode >= 2 && play.decision == ThreatDecision::OWN_WIN)
    reply("MESSAGE threat solver: win at %d,%d", play.x, play.y);
  if (mode >= 2 && play.decision == ThreatDecision::DEFENCE)
    reply("MESSAGE threat solver: defence, %d of %d moves kept", play.kept, play.candidates);
  if (play.decision != ThreatDecision::OWN_WIN) return false;
  x = play.x;
  y = play.y;
  return true;
}

// Turns the scores a lookup left in stored_move_scores into a move; false when none fits.
bool pick_from_lookup(int found, int& x, int& y) {
  if (found <= 0) return false;
  pick_stored_move(root_node->position.engine_candidates, found, x, y);
  return x >= 0 && y >= 0;
}

}  // namespace

void think_turn() {
  int x = -1;
  int y = -1;
  release_retired_root();  // a BOARD entry may have advanced the root
  hand_move_to_engine();
  TreeNode* root = root_node;
  if (root->child_count == 0) expand_node(root, 0.04f, 0.3f);
  const int32_t signature = root->position.engine_candidates.signature;
  const int move_number = root->position.stone_count;

  // Learned moves first, then the book.
  bool stored = move_number > 0 && pick_from_lookup(learning_lookup(signature, move_number), x, y);
  if (!stored && move_number >= 1 && move_number <= 199) {
    stored = pick_from_lookup(book_lookup(signature, move_number), x, y);
  }
  // Then a proven sequence of threats, else the search (on the moves that survive a defence).
  if (!stored && move_number > 2) stored = proven_move(root, x, y);
  if (!stored) {
    // The turn's clock started when its command arrived: graph updates and a worker that was
    // still finishing its previous answer already used part of it.
    if (move_number > 2) run_search(root, static_cast<uint32_t>(tick_count() - turn_start_tick));
    const int result = choose_move(*root, x, y);
    if (result < 0) reply("MESSAGE %d coordinates didn't hit an empty field", result);
  }
  play_own_move(x, y);
}
