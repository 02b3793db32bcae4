#include "search/driver.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "eval/tables.h"
#include "eval/threats.h"
#include "net/net.h"
#include "platform/platform.h"
#include "rules/rules.h"
#include "search/lean_search.h"
#include "search/node.h"
#include "search/playout.h"
#include "solver/solver.h"

namespace {

// The node limit from max_memory: a reserve for the rest of the process, then 12,000 bytes a
// node, a little above a node's real cost (NODE_RECORD_BYTES) to leave the allocator room.
constexpr int64_t NODE_BYTES = 12000;
constexpr int64_t RESERVED_BYTES = 2055000;
constexpr int64_t MAP_SIZE_LIMIT = 1000000;
// The guided search gives a move this share of the clock left (1/12): about 80 % of it goes in
// the game's first 20 moves that it searches.
constexpr double GUIDED_CLOCK_SHARES = 12.0;
// The protocol's 0 means "no limit" for max_memory and timeout_match. Memory then gets the
// tournament figure of 350 MB, so an engine started without INFO still builds a tree.
constexpr int64_t UNLIMITED_MEMORY_BYTES = 367001600;
constexpr int32_t EARLY_STOP_VISITS = 50000;
constexpr int64_t PROGRESS_INTERVAL_MS = 500;

// The process without its nodes, measured at the first search; 0 where unknown. The network's
// weights are read first, so that the figure holds them whichever search runs.
int64_t process_footprint_bytes(const SearchGraph& graph) {
  static const int64_t footprint =
      (net_weights(), std::max<int64_t>(resident_bytes() - graph_bytes(graph), 0));
  return footprint;
}

int64_t elapsed_ms(const WallTime& start) {
  WallTime now = read_wall_clock();
  subtract_time(now, start);
  return now.seconds * 1000 + now.microseconds / 1000;
}

bool map_below_cap(const SearchGraph& graph, int32_t map_size_cap) {
  return static_cast<uint64_t>(graph.map.size()) < static_cast<uint32_t>(map_size_cap);
}

// A root move searched far enough to be clearly won or lost ends the search.
bool clearly_decided(const TreeNode& root, int slot) {
  const TreeNode* child = root.children[slot];
  return child != nullptr && child->visits > EARLY_STOP_VISITS &&
         (child->win_rate > 1.9 || child->win_rate < 0.02);
}

bool stop_requested(const SearchControl& control) {
  return control.stop != nullptr && control.stop->load() > 0;
}

// The turn's cap on new nodes is reached (the graph grows only through this search).
bool made_enough_nodes(const SearchGraph& graph, const SearchLimits& limits,
                       int32_t nodes_at_start) {
  return limits.new_node_cap > 0 && graph.node_count - nodes_at_start >= limits.new_node_cap;
}

// A node the search keeps coming back to is worth an attempt at a win by fours for its side to
// move, and later one by threats; small budgets keep each near the price of a few playouts.
constexpr int32_t FOURS_PROOF_VISITS = 16;
constexpr int FOURS_PROOF_DEPTH = 20;
constexpr int64_t FOURS_PROOF_NODES = 2000;
constexpr int32_t THREATS_PROOF_VISITS = 128;
constexpr int THREATS_PROOF_DEPTH = 6;
constexpr int64_t THREATS_PROOF_NODES = 5000;

// Whether the side to move may make at least a threat of the class.
bool mover_threatens(const TreeNode& node, int8_t threat_class) {
  const CellValue mover = other_side(node.position->last_mover);
  const ThreatList& threats =
      mover == ENGINE_STONE ? node.position->engine_threats : node.position->opponent_threats;
  return threats.classes[cell_board_index(node.position->geometry, threats.threat_order[0])] >=
         threat_class;
}

bool prove_for_mover(const TreeNode& node, ProofKind kind, int depth, int64_t nodes) {
  const Position& position = *node.position;
  return solve_threats(position.board, position.geometry.width, position.geometry.height,
                       other_side(position.last_mover), position.rule, kind,
                       solver_limits(depth, nodes))
      .proven;
}

bool mover_has_proof(TreeNode* node) {
  if (node->proof == PROOF_UNTRIED && node->visits >= FOURS_PROOF_VISITS) {
    const bool won = mover_threatens(*node, THREAT_FOUR) &&
                     prove_for_mover(*node, ProofKind::FOURS, FOURS_PROOF_DEPTH, FOURS_PROOF_NODES);
    node->proof = won ? PROOF_WIN : PROOF_NO_FOURS;
  }
  if (node->proof == PROOF_NO_FOURS && node->visits >= THREATS_PROOF_VISITS) {
    const bool won =
        mover_threatens(*node, THREAT_THREE) &&
        prove_for_mover(*node, ProofKind::THREATS, THREATS_PROOF_DEPTH, THREATS_PROOF_NODES);
    node->proof = won ? PROOF_WIN : PROOF_NONE;
  }
  return node->proof == PROOF_WIN;
}

// The result when the side to move at node wins.
int mover_wins(const TreeNode& node) {
  return node.position->last_mover == OPPONENT_STONE ? RESULT_WIN : RESULT_LOSS;
}

// One iteration: descent, extension, evaluation, back-propagation. With prove, a node whose side
// to move is shown to win by fours or threats is not searched below any more: it counts as that
// win.
void search_iteration(SearchGraph& graph, TreeNode* root, int slot, int32_t node_limit,
                      NoticeSink notice, bool prove) {
  // Step 1. Descent along the best slots while they lead to nodes.
  TreeNode* node = root;
  while (slot >= 0 && node->children[slot] != nullptr) {
    node = node->children[slot];
    if (prove && mover_has_proof(node)) {
      back_propagate(node, mover_wins(*node));
      return;
    }
    slot = select_child(*node);
  }

  // A node without ChildEntries (a full board) is an undecided end.
  if (slot < 0) {
    back_propagate(node, RESULT_DRAW);
    return;
  }

  // Step 2. Extension.
  int32_t long_sequence = 0;
  const bool created =
      graph.node_count < node_limit && make_child(graph, node, slot, false, &long_sequence);
  if (long_sequence > 0)
    tell(notice, {.kind = NoticeKind::LONG_THREAT_SEQUENCE, .figure = long_sequence});

  // Step 3. Evaluation: a known result, else a playout from the newest node.
  int result;
  const int32_t first_score = node->entries[0].score;
  if (first_score > WIN_THRESHOLD) {
    result = mover_wins(*node);
  } else if (node->position->stone_count > cell_count(node->position->geometry) - 2 ||
             first_score <= 1) {
    result = RESULT_DRAW;
  } else {
    if (created) node = node->children[slot];
    result = playout(graph, node);
  }

  // Step 4. Back-propagation.
  back_propagate(node, result);
}

}  // namespace

int64_t graph_bytes(const SearchGraph& graph) {
  return int64_t{graph.node_count} * NODE_RECORD_BYTES;
}

int32_t fit_node_limit(int32_t node_limit, int64_t memory_limit, int64_t footprint_bytes) {
  if (footprint_bytes <= 0) return node_limit;
  const int64_t room = memory_limit - footprint_bytes - TRANSIENT_BYTES;
  const int64_t fitting = room > 0 ? room / NODE_RECORD_BYTES : 0;
  return static_cast<int32_t>(std::min<int64_t>(node_limit, fitting));
}

int64_t search_memory_bytes() {
  const int64_t max_memory = engine_settings.max_memory.load();
  const int64_t hash_bytes =
      int64_t{std::min(engine_settings.hash_size.load(), MAX_HASH_SIZE_KB)} * 1024;
  int64_t memory = max_memory > 0 ? max_memory : 0;
  if (hash_bytes > 0 && (memory == 0 || hash_bytes < memory)) memory = hash_bytes;
  return memory > 0 ? memory : UNLIMITED_MEMORY_BYTES;
}

SearchLimits compute_search_limits(const TreeNode& root, int64_t footprint_bytes) {
  const int64_t timeout_turn = engine_settings.timeout_turn.load();
  const int64_t timeout_match = engine_settings.timeout_match.load();
  const int64_t time_left = engine_settings.time_left.load();
  const int64_t moves = root.child_count;

  SearchLimits limits;
  const int64_t memory = search_memory_bytes();
  limits.new_node_cap = std::max(engine_settings.max_node.load(), 0);
  limits.node_limit = fit_node_limit(
      static_cast<int32_t>(std::max<int64_t>(memory - RESERVED_BYTES, 0) / NODE_BYTES), memory,
      footprint_bytes);

  // A negative time_left (the match clock has run out) or timeout_turn of 0 or below (as fast as
  // possible) leaves no budget: the turn runs no iteration. A turn limit near the bottom of its
  // range must not wrap into a long budget.
  // The guided search's root holds the network's moves too, so their count says little of how
  // much a move needs: it takes the same share of the clock each move. Its graph is bounded by the
  // memory alone; a map cap from the match time would end its turns within a fraction of the
  // budget (the design's search makes far fewer nodes a second).
  const bool guided = guided_search_active();
  const double share = guided ? static_cast<double>(time_left) / GUIDED_CLOCK_SHARES
                              : static_cast<double>(time_left) * ((moves - 2) / 3.0 + 1.0) / 100.0;
  const int64_t budget = std::min(static_cast<int64_t>(share), timeout_turn - 200);
  limits.time_budget_ms = static_cast<int32_t>(std::max<int64_t>(budget, INT32_MIN));

  // Negative match times count as 0, no limit, rather than as a huge unsigned cap.
  limits.map_size_cap = static_cast<int32_t>(
      timeout_match > 0 && !guided ? std::min(moves * timeout_match / 20, MAP_SIZE_LIMIT)
                                   : MAP_SIZE_LIMIT);
  return limits;
}

WallTime read_wall_clock() {
  const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  return WallTime{now / 1000000, now % 1000000};
}

void subtract_time(WallTime& a, const WallTime& b) {
  a.seconds -= b.seconds;
  a.microseconds -= b.microseconds;
  while (a.microseconds < 0) {
    --a.seconds;
    a.microseconds += 1000000;
  }
}

int select_child(const TreeNode& node) {
  const ThreatList* threats = nullptr;
  if (node.position->has_threat_lists) {
    threats = node.position->last_mover == OPPONENT_STONE ? &node.position->engine_threats
                                                          : &node.position->opponent_threats;
  }
  const double exploration_base = std::log(node.visits + 1.0) + 1.0;

  float best_value = -1000000.0f;
  int best_slot = -1;
  for (int i = 0; i < node.child_count; ++i) {
    const TreeNode* child = node.children[i];
    const double q = child != nullptr ? child->win_rate : 1.0;
    const double n = child != nullptr ? child->visits : 0.0;
    double weight = 18.0;
    if (threats != nullptr) {
      const uint32_t move = node.entries[i].move;
      weight += threats->classes[board_index(move_x(move), move_y(move))] / 3.0;
    }
    const float value = static_cast<float>(q + std::sqrt(exploration_base / (n + 1.0)) * weight *
                                                   static_cast<double>(node.entries[i].prior));
    if (value > best_value) {
      best_value = value;
      best_slot = i;
    }
  }
  return best_slot;
}

void back_propagate(TreeNode* node, int result) {
  if (result == RESULT_WIN) ++node->wins;
  if (result == RESULT_LOSS) ++node->losses;
  ++node->visits;
  node->win_rate =
      static_cast<float>(static_cast<double>(node->wins - node->losses + node->visits) /
                         static_cast<double>(node->visits));
  if (node->position->last_mover == OPPONENT_STONE)
    node->win_rate = static_cast<float>(2.0 - node->win_rate);
  for (int p = 0; p < node->parent_count; ++p) back_propagate(node->parents[p], result);
}

SearchLimits turn_search_limits(const SearchGraph& graph, const TreeNode& root) {
  return compute_search_limits(root, process_footprint_bytes(graph));
}

int64_t search_footprint_bytes(const SearchGraph& graph) {
  return process_footprint_bytes(graph);
}

int64_t run_search(SearchGraph& graph, TreeNode* root, const SearchLimits& limits,
                   const SearchControl& control) {
  if (root->child_count <= 1) return 0;
  const WallTime start = read_wall_clock();
  const int64_t spent_ms = control.spent_ms > 0 ? control.spent_ms : 0;
  const int32_t nodes_at_start = graph.node_count;
  const bool prove = engine_settings.threat_solver.load() > 0;
  int64_t elapsed = spent_ms;
  int64_t next_progress = elapsed + PROGRESS_INTERVAL_MS;
  int32_t iterations = 0;
  while (!stop_requested(control) && elapsed < limits.time_budget_ms && elapsed < control.end_ms &&
         map_below_cap(graph, limits.map_size_cap) &&
         !made_enough_nodes(graph, limits, nodes_at_start)) {
    const int slot = select_child(*root);
    const bool keep_going = !clearly_decided(*root, slot);
    search_iteration(graph, root, slot, limits.node_limit, control.notice, prove);
    if (iterations < INT32_MAX) ++iterations;
    elapsed = elapsed_ms(start) + spent_ms;
    if (control.progress && elapsed >= next_progress) {
      tell(control.notice, {.kind = NoticeKind::SEARCH_PROGRESS, .figure = iterations});
      next_progress = elapsed + PROGRESS_INTERVAL_MS;
    }
    if (!keep_going) break;
  }
  return iterations;
}

int64_t run_search_iterations(SearchGraph& graph, TreeNode* root, int64_t iterations) {
  if (root->child_count <= 1) return 0;
  const SearchLimits limits = compute_search_limits(*root);
  const int32_t nodes_at_start = graph.node_count;
  const bool prove = engine_settings.threat_solver.load() > 0;
  int64_t done = 0;
  while (done < iterations && map_below_cap(graph, limits.map_size_cap) &&
         !made_enough_nodes(graph, limits, nodes_at_start)) {
    const int slot = select_child(*root);
    const bool keep_going = !clearly_decided(*root, slot);
    search_iteration(graph, root, slot, limits.node_limit, nullptr, prove);
    ++done;
    if (!keep_going) break;
  }
  return done;
}
