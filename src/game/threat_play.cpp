#include "game/threat_play.h"

#include <algorithm>
#include <cstring>

#include "game/game.h"
#include "rules/rules.h"
#include "search/expand.h"
#include "search/node.h"
#include "solver/solver.h"

namespace {

// Depths count the attacker's moves. Fours alone branch little and may run long; a threat
// sequence branches on every defence and stays shorter.
constexpr int FOURS_DEPTH = 40;
constexpr int THREATS_DEPTH = 10;
constexpr int64_t PROOF_NODES = 300000;
// What each root move gets to show that the opponent's win still stands after it.
constexpr int64_t REFUTATION_NODES = 30000;

int depth_of(ProofKind kind) {
  return kind == ProofKind::FOURS ? FOURS_DEPTH : THREATS_DEPTH;
}

// Keeps the root moves after which the opponent's win is shown to be gone: searched to the end
// of the depth without a proof. Deeper checks follow while time is left, each keeping the moves
// that still refute, if any do. When none refutes even at the first depth, the moves whose check
// ran out of budget stay. The graph below the root goes, since the slots move. Nothing changes
// when every move or none survives.
int cut_to_refutations(SearchGraph& graph, TreeNode* root, ProofKind kind, int depth,
                       std::chrono::steady_clock::time_point deadline,
                       const std::atomic<int32_t>* stop) {
  CellValue board[MAX_CELLS];
  std::memcpy(board, root->position->board, sizeof board);
  const Position& position = *root->position;
  bool keep[MAX_CHILDREN];
  for (bool& k : keep) k = true;
  int kept = root->child_count;
  for (bool first = true; depth <= depth_of(kind); depth += 2, first = false) {
    bool refutes[MAX_CHILDREN];
    bool unknown[MAX_CHILDREN];
    int refuting = 0;
    int open = 0;
    for (int i = 0; i < root->child_count; ++i) {
      refutes[i] = unknown[i] = false;
      if (!keep[i]) continue;
      const int index = board_index(move_x(root->entries[i].move), move_y(root->entries[i].move));
      board[index] = ENGINE_STONE;
      const SolverLimits limits{depth, REFUTATION_NODES, deadline, stop};
      const SolverResult answer =
          solve_threats(board, position.geometry.width, position.geometry.height, OPPONENT_STONE,
                        position.rule, kind, limits);
      board[index] = EMPTY_CELL;
      refutes[i] = !answer.proven && !answer.exhausted;
      unknown[i] = answer.exhausted;
      refuting += refutes[i] ? 1 : 0;
      open += unknown[i] ? 1 : 0;
    }
    if (refuting == 0 && !first) break;
    const bool* chosen = refuting > 0 ? refutes : unknown;
    kept = refuting > 0 ? refuting : open;
    for (int i = 0; i < root->child_count; ++i) keep[i] = chosen[i];
    if (refuting == 0 || kept == 1 || std::chrono::steady_clock::now() >= deadline) break;
  }
  if (kept == 0 || kept == root->child_count) return root->child_count;
  release_children(graph, root);
  return keep_entries(root, keep);
}

}  // namespace

ThreatPlay threat_play(SearchGraph& graph, TreeNode* root,
                       std::chrono::steady_clock::time_point end, const std::atomic<int32_t>* stop,
                       bool defend) {
  ThreatPlay play{ThreatDecision::NONE, -1, -1, root->child_count, root->child_count};
  const Position& position = *root->position;
  // Own wins first (fours, then threats), then the opponent's. Each attempt may use an even
  // share of the time still left, so what one leaves over goes to the next.
  struct Attempt {
    CellValue attacker;
    ProofKind kind;
  };
  const Attempt attempts[4] = {{ENGINE_STONE, ProofKind::FOURS},
                               {ENGINE_STONE, ProofKind::THREATS},
                               {OPPONENT_STONE, ProofKind::FOURS},
                               {OPPONENT_STONE, ProofKind::THREATS}};
  const int attempt_count = defend ? 4 : 2;
  for (int i = 0; i < attempt_count; ++i) {
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = now + (end - now) / (attempt_count - i);
    const Attempt& attempt = attempts[i];
    // Threats deepen step by step: the shortest proof found sets the depth at which the root
    // moves are checked, which keeps each check affordable.
    const int first_depth = attempt.kind == ProofKind::FOURS ? FOURS_DEPTH : 2;
    SolverResult result{};
    int proven_depth = 0;
    for (int depth = first_depth; depth <= depth_of(attempt.kind); depth += 2) {
      result = solve_threats(position.board, position.geometry.width, position.geometry.height,
                             attempt.attacker, position.rule, attempt.kind,
                             SolverLimits{depth, PROOF_NODES, deadline, stop});
      proven_depth = depth;
      if (result.proven || result.exhausted) break;
    }
    if (!result.proven) continue;
    if (attempt.attacker == ENGINE_STONE) {
      play.decision = ThreatDecision::OWN_WIN;
      play.x = result.x;
      play.y = result.y;
    } else {
      const int check_depth = std::min(proven_depth + 2, depth_of(attempt.kind));
      play.kept = cut_to_refutations(graph, root, attempt.kind, check_depth, end, stop);
      if (play.kept < play.candidates) play.decision = ThreatDecision::DEFENCE;
    }
    return play;
  }
  return play;
}
