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
#include "search/guide.h"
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

// The guided search.

// PUCT's exploration constant for values from 0 to 1, and how much below its parent's value an
// unvisited move is first taken to be.
constexpr double GUIDED_EXPLORATION = 1.0;
constexpr double FIRST_PLAY_REDUCTION = 0.1;

// The result of a node whose side to move is known to win or lose.
double solved_result(const TreeNode& node) {
  const bool engine_to_move = node_last_mover(node) == OPPONENT_STONE;
  return (node.solved == SOLVED_WIN) == engine_to_move ? RESULT_WIN : RESULT_LOSS;
}

// Counts a result of 0.0 .. 2.0 (the engine's side) as back_propagate counts whole ones.
void back_propagate_value(TreeNode* node, double result) {
  if (result == RESULT_WIN) ++node->wins;
  if (result == RESULT_LOSS) ++node->losses;
  ++node->visits;
  node->result_sum += result;
  const double rate = node->result_sum / node->visits;
  node->win_rate = static_cast<float>(node_last_mover(*node) == OPPONENT_STONE ? 2.0 - rate : rate);
  for (int p = 0; p < node->parent_count; ++p) back_propagate_value(node->parents[p], result);
}

// PUCT: a child's value for the side to move (0 .. 1) plus its prior's share of the exploration.
// A move to a lost position for the opponent is taken at once; moves after which the opponent is
// known to win are passed over. -1 when every move loses.
int select_guided(const TreeNode& node, bool made_only = false) {
  const double parent_value =
      node.visits > 0 ? 1.0 - node.win_rate / 2.0 : 0.5;  // the side to move's
  const double first_play = std::max(parent_value - FIRST_PLAY_REDUCTION, 0.0);
  const double exploration = GUIDED_EXPLORATION * std::sqrt(std::max(node.visits, 1));
  double best_value = -1e300;
  int best_slot = -1;
  for (int i = 0; i < node.child_count; ++i) {
    const TreeNode* child = node.children[i];
    double q = first_play;
    int32_t n = 0;
    if (child != nullptr) {
      if (child->solved == SOLVED_LOSS) return i;
      if (child->solved == SOLVED_WIN) continue;
      n = child->visits;
      if (n > 0) q = child->win_rate / 2.0;
    } else if (made_only) {
      continue;
    }
    const double value = q + exploration * node.entries[i].prior / (1.0 + n);
    if (value > best_value) {
      best_value = value;
      best_slot = i;
    }
  }
  return best_slot;
}

// Whether a node's result became known from its children's: one move that leaves the opponent
// lost wins; when every move leaves the opponent a win, the node is lost.
bool settle_from_children(TreeNode* node) {
  if (node->solved != 0 || node->child_count == 0) return false;
  bool all_lost = true;
  for (int i = 0; i < node->child_count; ++i) {
    const TreeNode* child = node->children[i];
    if (child != nullptr && child->solved == SOLVED_LOSS) {
      node->solved = SOLVED_WIN;
      return true;
    }
    if (child == nullptr || child->solved != SOLVED_WIN) all_lost = false;
  }
  if (all_lost) node->solved = SOLVED_LOSS;
  return all_lost;
}

// The value of a node the descent ends at: a five for the side to move settles it, a full board
// or one where nobody can make five any more is even, anything else is the network's.
double evaluate_leaf(TreeNode* node) {
  if (node->child_count > 0 && node->entries[0].score > WIN_THRESHOLD) {
    node->solved = SOLVED_WIN;
    return solved_result(*node);
  }
  if (node->child_count == 0 ||
      node->position->stone_count > cell_count(node->position->geometry) - 2 ||
      node->entries[0].score <= 1) {
    return RESULT_DRAW;
  }
  return guide_value(other_side(node->position->last_mover));
}

// With the graph full, a lean node the descent reaches is valued as a leaf there (its network
// value and a playout) on a position lent to it for the moment, which the memory always has.
Position borrowed_position;

double value_on_borrowed_position(SearchGraph& graph, TreeNode* node, const TreeNode& parent,
                                  int slot) {
  rebuild_position(borrowed_position, *node, parent, slot);
  node->position = &borrowed_position;
  const double result = 0.5 * (evaluate_leaf(node) + playout(graph, node));
  node->position = nullptr;
  return result;
}

// Whether the graph has no room for another node: the node limit counts whole nodes, and a lean
// node takes a fraction of one.
bool graph_full(const SearchGraph& graph, int32_t node_limit) {
  return graph_bytes(graph) >= int64_t{node_limit} * NODE_RECORD_BYTES;
}

// One iteration of the guided search: the state follows the descent, a new node is made for the
// move chosen at the frontier and valued by the network, the value goes to every ancestor, and
// what became known goes back up the path. A new node gives its position back at once and gets
// it again when the descent first stands on it: most nodes stay leaves, so the memory holds many
// more of them. Once the node limit leaves no room for new nodes, the descent follows the moves
// that have nodes down to a node without any, which its network value and a playout from it
// value: the playout's draw brings new knowledge each time, where the network's value alone
// would send every later descent down the same path to the same frontier and pile visits onto
// one root move.
void guided_iteration(SearchGraph& graph, TreeNode* root, int32_t node_limit, NoticeSink notice,
                      bool prove) {
  TreeNode* path[MAX_CELLS + 1];
  int depth = 0;
  TreeNode* node = root;
  int slot = -1;  // of the move from the previous node to node
  double result;
  for (;;) {
    path[depth++] = node;
    if (node->position == nullptr) {
      if (node->solved != 0) {
        result = solved_result(*node);
        break;
      }
      if (graph_full(graph, node_limit)) {
        result = value_on_borrowed_position(graph, node, *path[depth - 2], slot);
        break;
      }
      restore_position(graph, node, *path[depth - 2], slot);
    }
    if (node->guide != GUIDE_DONE) guide_node(node);
    if (node->solved != 0) {
      result = solved_result(*node);
      break;
    }
    if (node != root && prove && mover_has_proof(node)) {
      node->solved = SOLVED_WIN;
      result = solved_result(*node);
      break;
    }
    if (node->child_count == 0 || node->entries[0].score > WIN_THRESHOLD) {
      result = evaluate_leaf(node);
      break;
    }
    slot = select_guided(*node);
    if (slot < 0) {
      node->solved = SOLVED_LOSS;
      result = solved_result(*node);
      break;
    }
    if (node->children[slot] == nullptr) {
      if (graph_full(graph, node_limit)) {
        // The graph is full: on along the moves that have nodes, else this node is the leaf.
        slot = select_guided(*node, true);
        if (slot < 0) {
          result = 0.5 * (evaluate_leaf(node) + playout(graph, node));
          break;
        }
        guide_descend(*node, slot);
        node = node->children[slot];
        continue;
      }
      const int32_t nodes_before = graph.node_count;
      int32_t long_sequence = 0;
      make_child(graph, node, slot, true, &long_sequence);
      if (long_sequence > 0)
        tell(notice, {.kind = NoticeKind::LONG_THREAT_SEQUENCE, .figure = long_sequence});
      guide_descend(*node, slot);
      node = node->children[slot];
      path[depth++] = node;
      // Its priors wait for the descent that first stands on it: most new nodes stay leaves.
      result = node->solved != 0 ? solved_result(*node) : evaluate_leaf(node);
      if (graph.node_count > nodes_before) make_lean(graph, node);
      break;
    }
    guide_descend(*node, slot);
    node = node->children[slot];
  }
  guide_return();
  back_propagate_value(node, result);
  for (int i = depth - 2; i >= 0 && settle_from_children(path[i]); --i) {
  }
}

// Readies a search: the guided one starts its network state at the root and lets the network
// weigh the root's moves again (they may have been narrowed since). Returns whether it is guided.
bool begin_search(TreeNode* root) {
  if (!guided_search_active()) return false;
  guide_begin(*root);
  guide_node(root);
  return true;
}

}  // namespace

int64_t graph_bytes(const SearchGraph& graph) {
  return int64_t{graph.node_count} * NODE_RECORD_BYTES - int64_t{graph.lean_count} * POSITION_BYTES;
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
  const bool guided = begin_search(root);
  while (!stop_requested(control) && elapsed < limits.time_budget_ms && elapsed < control.end_ms &&
         map_below_cap(graph, limits.map_size_cap) &&
         !made_enough_nodes(graph, limits, nodes_at_start) && root->solved == 0) {
    bool keep_going = true;
    if (guided) {
      guided_iteration(graph, root, limits.node_limit, control.notice, prove);
    } else {
      const int slot = select_child(*root);
      keep_going = !clearly_decided(*root, slot);
      search_iteration(graph, root, slot, limits.node_limit, control.notice, prove);
    }
    if (iterations < INT32_MAX) ++iterations;
    elapsed = elapsed_ms(start) + spent_ms;
    if (control.progress && elapsed >= next_progress) {
      tell(control.notice, {.kind = NoticeKind::SEARCH_PROGRESS, .figure = iterations});
      next_progress = elapsed + PROGRESS_INTERVAL_MS;
    }
    if (!keep_going) break;
  }
  if (guided) guide_end();
  return iterations;
}

int64_t run_search_iterations(SearchGraph& graph, TreeNode* root, int64_t iterations) {
  if (root->child_count <= 1) return 0;
  const SearchLimits limits = compute_search_limits(*root);
  const int32_t nodes_at_start = graph.node_count;
  const bool prove = engine_settings.threat_solver.load() > 0;
  int64_t done = 0;
  const bool guided = begin_search(root);
  while (done < iterations && map_below_cap(graph, limits.map_size_cap) &&
         !made_enough_nodes(graph, limits, nodes_at_start) && root->solved == 0) {
    bool keep_going = true;
    if (guided) {
      guided_iteration(graph, root, limits.node_limit, nullptr, prove);
    } else {
      const int slot = select_child(*root);
      keep_going = !clearly_decided(*root, slot);
      search_iteration(graph, root, slot, limits.node_limit, nullptr, prove);
    }
    ++done;
    if (!keep_going) break;
  }
  if (guided) guide_end();
  return done;
}
