#include "search/lean_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "net/net.h"
#include "position/threat_view.h"
#include "rules/rules.h"
#include "search/walk.h"
#include "solver/fours.h"

GuidedCounters guided_counters;

namespace {

// PUCT's exploration constant for values from 0 to 1, and how much below its parent's value an
// unvisited move is first taken to be.
constexpr double EXPLORATION = 1.0;
constexpr double FIRST_PLAY_REDUCTION = 0.1;
// An ordinary node keeps the policy's moves whose logit is within this of the best (a share of
// about 1 % of the best's and up), and at least MIN_EDGES where it has them. A node whose every
// such move loses is weighed again with every move near the stones, up to MAX_LEAN_EDGES, before
// it counts as lost.
constexpr float POLICY_MARGIN = 4.5f;
constexpr int MIN_EDGES = 6;
// How far from every stone (in either coordinate) a move is weighed at all.
constexpr int NEAR_DISTANCE = 2;
// A node first expanded whose side to move can make a four and a three at once gets a small
// proof attempt by fours; one visited FOURS_VISITS times a larger one when it can make two fours.
constexpr int FOURS_DEPTH = 20;
constexpr int64_t FOURS_NODES = 120;
constexpr uint32_t FOURS_VISITS = 16;
constexpr int64_t FOURS_VISITED_NODES = 2000;
// A node the search keeps coming back to gets proof attempts by threats, the first at
// THREATS_FIRST_VISITS, each next one when the visits have grown eightfold, with four times the
// budget and two more attacking moves: the budget grows with the turn and has no fixed cap.
constexpr uint32_t THREATS_FIRST_VISITS = 256;
constexpr int64_t THREATS_FIRST_NODES = 4500;
constexpr int THREATS_FIRST_DEPTH = 6;
constexpr int THREATS_MAX_DEPTH = 14;
constexpr int THREATS_LEVELS = 7;
// A move's state as the edge keeps it, above its cell: the mover wins by it (the child is lost
// for its side to move), or loses by it.
constexpr uint16_t EDGE_CELL = 0x03FF;
constexpr uint16_t EDGE_WINS = 0x4000;
constexpr uint16_t EDGE_LOSES = 0x8000;
constexpr int64_t PROGRESS_INTERVAL_MS = 500;
constexpr uint8_t UNKNOWN_PLIES = 255;

struct Step {
  uint32_t slot;
  uint64_t key;
  int edge;  // the edge taken from this node, -1 at the descent's end
};

// One search runs at a time: its walk, its path and the policy's scratch.
Walk walk;
Step path[MAX_CELLS + 2];
float logits[MAX_CELLS];
// A proof by threats can take longer than a whole turn at its later budgets: it ends when the
// search must, and at a stop command.
std::chrono::steady_clock::time_point proof_deadline = std::chrono::steady_clock::time_point::max();
const std::atomic<int32_t>* proof_stop = nullptr;

int edge_cell(const LeanEdge& edge) {
  return edge.cell & EDGE_CELL;
}

double node_value(const LeanNode& node) {
  return node.visits > 0 ? node.value_sum / node.visits : node.network_value;
}

void prove(LeanNode& node, int8_t proven, int plies) {
  node.proven = proven;
  node.proven_plies = static_cast<uint8_t>(std::min(plies, 255));
  ++guided_counters.proven;
}

bool black_under_renju(CellValue side) {
  const GameRule& rule = walk.position.rule;
  return rule.renju && rule.black == side;
}

bool may_play(CellValue side, int cell) {
  return !black_under_renju(side) || !view_forbidden(walk.threats, walk.position.board, cell);
}

// Whether the side to move may make an open four (or two fours) somewhere.
bool makes_open_four(CellValue mover) {
  const ThreatView& view = walk.threats;
  int16_t cells[MAX_CELLS];
  const int count = threat_cells(view, mover, CellThreat::OPEN_FOUR, cells);
  for (int i = 0; i < count; ++i) {
    if (threat_code(view, mover, cells[i]) != CellThreat::FIVE && may_play(mover, cells[i]))
      return true;
  }
  return false;
}

// How many cells make a four for side (a double three ranks above a four but makes none).
int fours_of(const ThreatView& view, CellValue side) {
  return threat_count(view, side, CellThreat::FOUR) -
         view.counts[threat_side_index(side)][static_cast<int>(CellThreat::DOUBLE_THREE)];
}

// The side to move, with no five to make nor to block, wins by fours within `nodes`: the proof
// on the walked position, where the view shows two fours to make, or a four and a three.
bool wins_by_fours(CellValue mover, int64_t nodes) {
  const ThreatView& view = walk.threats;
  if (fours_of(view, mover) < 2 && !has_threat(view, mover, CellThreat::FOUR_THREE)) return false;
  ++guided_counters.fours_proofs;
  return prove_fours(walk.position, walk.threats, mover, {FOURS_DEPTH, nodes}).proven;
}

// Keeps the cells of blocks (five_blocks of other) after which other has no five left: under
// caro one stone may stop two fives, or only one of them. Returns how many.
int blocks_that_hold(CellValue mover, CellValue other, int16_t* blocks, int count) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (!may_play(mover, blocks[i])) continue;
    walk_try(walk, blocks[i], mover);
    const bool holds = !has_threat(walk.threats, other, CellThreat::FIVE);
    walk_take_back(walk, blocks[i]);
    if (holds) blocks[kept++] = blocks[i];
  }
  return kept;
}

// The value of a new node for its side to move, on the synced walk; a result that is known is
// proven on the node.
double evaluate_new(LeanNode& node) {
  const CellValue mover = walk_mover(walk);
  const CellValue other = other_side(mover);
  const ThreatView& view = walk.threats;
  const Geometry geometry = walk.position.geometry;
  if (walk.position.stone_count >= cell_count(geometry)) return 0.5;
  if (has_threat(view, mover, CellThreat::FIVE)) {
    prove(node, LEAN_WIN, 1);
    return 1.0;
  }
  const int other_fives = threat_count(view, other, CellThreat::FIVE);
  if (walk.position.rule.caro && other_fives > 0) {
    int16_t blocks[MAX_CELLS];
    if (blocks_that_hold(mover, other, blocks,
                         five_blocks(view, walk.position.board, other, blocks)) == 0) {
      prove(node, LEAN_LOSS, 2);
      return 0.0;
    }
  } else if (other_fives >= 2) {
    prove(node, LEAN_LOSS, 2);
    return 0.0;
  } else if (other_fives == 1) {
    int16_t block;
    threat_cells(view, other, CellThreat::FIVE, &block);
    if (!may_play(mover, block)) {
      prove(node, LEAN_LOSS, 2);
      return 0.0;
    }
  } else if (other_fives == 0 && has_threat(view, mover, CellThreat::OPEN_FOUR) &&
             fours_of(view, other) == 0 && makes_open_four(mover)) {
    prove(node, LEAN_WIN, 3);
    return 1.0;
  }
  const NetValue value = net_value(walk_network(walk, mover), mover);
  node.network_value = value.win + 0.5f * value.draw;
  return node.network_value;
}

// The empty cells within NEAR_DISTANCE of a stone, as board indexes.
int near_cells(int16_t* cells) {
  const Position& position = walk.position;
  const int width = position.geometry.width, height = position.geometry.height;
  uint32_t occupied[MAX_SIDE] = {};
  uint32_t empty[MAX_SIDE] = {};
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      const CellValue value = position.board[board_index(x, y)];
      if (value == ENGINE_STONE || value == OPPONENT_STONE) occupied[y] |= 1u << x;
      if (value == EMPTY_CELL) empty[y] |= 1u << x;
    }
  }
  uint32_t wide[MAX_SIDE];
  for (int y = 0; y < height; ++y) {
    uint32_t row = occupied[y];
    for (int d = 1; d <= NEAR_DISTANCE; ++d) row |= occupied[y] << d | occupied[y] >> d;
    wide[y] = row;
  }
  uint32_t near[MAX_SIDE];
  for (int y = 0; y < height; ++y) {
    uint32_t rows = 0;
    for (int other = std::max(y - NEAR_DISTANCE, 0);
         other <= std::min(y + NEAR_DISTANCE, height - 1); ++other) {
      rows |= wide[other];
    }
    near[y] = rows & empty[y];
  }
  int count = 0;
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      if (near[y] >> x & 1) cells[count++] = static_cast<int16_t>(board_index(x, y));
    }
  }
  return count;
}

// The answers to the opponent's threat of an open four (or two fours) next move: the side to
// move's own fours, and the cells on the threat's lines after which the opponent has no such
// threat left. 0 when nothing stops it.
int threat_answers(CellValue mover, CellValue other, int16_t* cells) {
  const ThreatView& view = walk.threats;
  const Geometry geometry = walk.position.geometry;
  bool seen[MAX_CELLS] = {};
  int count = four_cells(view, mover, cells);
  const int fours = count;
  for (int i = 0; i < count; ++i) seen[cells[i]] = true;
  int16_t threats[MAX_CELLS];
  const int threat_count_found = threat_cells(view, other, CellThreat::OPEN_FOUR, threats);
  const auto try_answer = [&](int cell) {
    if (seen[cell] || walk.position.board[cell] != EMPTY_CELL) return;
    seen[cell] = true;
    walk_try(walk, cell, mover);
    const bool stopped = !has_threat(walk.threats, other, CellThreat::OPEN_FOUR);
    walk_take_back(walk, cell);
    if (stopped) cells[count++] = static_cast<int16_t>(cell);
  };
  if (!walk.position.rule.caro) {
    // A threat keeps its two five points unless a stone takes the threat's cell or one of them:
    // those are the only cells to try.
    for (int t = 0; t < threat_count_found; ++t) {
      int16_t fives[MAX_CELLS];
      walk_try(walk, threats[t], other);
      const int five_count = threat_cells(walk.threats, other, CellThreat::FIVE, fives);
      walk_take_back(walk, threats[t]);
      try_answer(threats[t]);
      for (int i = 0; i < five_count; ++i) try_answer(fives[i]);
    }
    return count > fours ? count : 0;
  }
  // Under caro a stone just beyond the four the threat would make closes a five's far end.
  const int reach = 5;
  for (int t = 0; t < threat_count_found; ++t) {
    const int x = threats[t] / MAX_SIDE, y = threats[t] % MAX_SIDE;
    // Only the lines of the threat can stop it; a cell of two fours on two lines has none of
    // its own and takes every line.
    int lines = open_four_lines(view, other, threats[t]);
    if (lines == 0) lines = 15;
    for (int d = 0; d < 4; ++d) {
      if (!(lines >> d & 1)) continue;
      for (int i = -reach; i <= reach; ++i) {
        const int cx = x + i * LINE_DX[d], cy = y + i * LINE_DY[d];
        if (cx < 0 || cy < 0 || cx >= geometry.width || cy >= geometry.height) continue;
        try_answer(board_index(cx, cy));
      }
    }
  }
  return count > fours ? count : 0;
}

// Weighs the moves of the node at the synced walk's end and gives it its edges, best prior
// first; false when it has none (or the arena no room).
bool expand(LeanGraph& graph, uint32_t slot, const RootMoves* allowed, uint32_t root_slot,
            bool wide = false) {
  const CellValue mover = walk_mover(walk);
  const CellValue other = other_side(mover);
  const ThreatView& view = walk.threats;
  int16_t cells[MAX_CELLS];
  int count = 0;
  bool forced = true;
  if (has_threat(view, mover, CellThreat::FIVE)) {
    count = threat_cells(view, mover, CellThreat::FIVE, cells);
  } else if (allowed != nullptr) {
    count = allowed->count;
    std::copy(allowed->cells, allowed->cells + count, cells);
  } else if (has_threat(view, other, CellThreat::FIVE)) {
    count = five_blocks(view, walk.position.board, other, cells);
    if (walk.position.rule.caro) count = blocks_that_hold(mover, other, cells, count);
  } else if (!has_threat(view, other, CellThreat::OPEN_FOUR) ||
             (count = threat_answers(mover, other, cells)) == 0) {
    count = near_cells(cells);
    forced = false;
  }
  // Black's forbidden points under renju are no moves.
  if (black_under_renju(mover)) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      if (may_play(mover, cells[i])) cells[kept++] = cells[i];
    }
    count = kept;
  }
  if (count == 0) return false;
  net_policy_cells(walk_network(walk, mover), mover, cells, count, logits);
  std::sort(cells, cells + count, [](int16_t a, int16_t b) {
    return logits[a] > logits[b] || (logits[a] == logits[b] && a < b);
  });
  const float best = logits[cells[0]];
  int kept = std::min(count, MAX_LEAN_EDGES);
  if (!forced && !wide) {
    int within = std::min(kept, MIN_EDGES);
    while (within < kept && logits[cells[within]] >= best - POLICY_MARGIN) ++within;
    // Moves that make or stop a winning threat (two threes, a four and a three, an open four)
    // stay whatever the policy thinks of them.
    for (int i = within; i < count && within < MAX_LEAN_EDGES; ++i) {
      if (threat_code(view, mover, cells[i]) >= CellThreat::DOUBLE_THREE ||
          threat_code(view, other, cells[i]) >= CellThreat::DOUBLE_THREE) {
        std::swap(cells[i], cells[within++]);
      }
    }
    kept = within;
  }
  if (!lean_give_edges(graph, slot, kept, root_slot)) return false;
  double total = 0;
  double shares[MAX_LEAN_EDGES];
  for (int i = 0; i < kept; ++i) {
    shares[i] = std::exp(static_cast<double>(logits[cells[i]] - best));
    total += shares[i];
  }
  LeanNode& node = lean_node(graph, slot);
  LeanEdge* edges = lean_edges(graph, node);
  for (int i = 0; i < kept; ++i) {
    edges[i].cell = static_cast<uint16_t>(cells[i]);
    edges[i].prior = static_cast<uint16_t>(std::lround(shares[i] / total * 65535.0));
    edges[i].child = 0;
    edges[i].visits = 0;
    edges[i].value = 0.0f;
  }
  if (forced || wide) node.flags |= LEAN_FORCED;
  ++guided_counters.expansions;
  return true;
}

// PUCT over the node's edges: a move that wins is taken at once, moves that lose are passed
// over. -1 when every move loses.
int select_edge(const LeanGraph& graph, const LeanNode& node) {
  const LeanEdge* edges = lean_edges(graph, node);
  const double first_play = std::max(node_value(node) - FIRST_PLAY_REDUCTION, 0.0);
  const double exploration = EXPLORATION * std::sqrt(std::max<uint32_t>(node.visits, 1));
  double best_value = -1e300;
  int best = -1;
  for (int i = 0; i < node.edge_count; ++i) {
    const LeanEdge& edge = edges[i];
    if (edge.cell & EDGE_WINS) return i;
    if (edge.cell & EDGE_LOSES) continue;
    const double q = edge.visits > 0 ? edge.value : first_play;
    const double value = q + exploration * (edge.prior / 65535.0) / (1.0 + edge.visits);
    if (value > best_value) {
      best_value = value;
      best = i;
    }
  }
  return best;
}

// A node the search keeps coming back to: a larger attempt at a win by fours, then attempts by
// threats, each when its visits have reached the next step of the schedule.
bool visited_node_wins(LeanNode& node) {
  const bool fours_due = !(node.flags & LEAN_FOURS_TRIED) && node.visits >= FOURS_VISITS;
  const int level = node.flags >> LEAN_THREATS_LEVEL_SHIFT;
  const bool threats_due =
      level < THREATS_LEVELS && node.visits >= (THREATS_FIRST_VISITS << (3 * level));
  if (!fours_due && !threats_due) return false;
  walk_sync(walk);
  const CellValue mover = walk_mover(walk);
  const CellValue other = other_side(mover);
  const ThreatView& view = walk.threats;
  if (fours_due) {
    node.flags |= LEAN_FOURS_TRIED;
    if (!has_threat(view, other, CellThreat::FIVE) && wins_by_fours(mover, FOURS_VISITED_NODES)) {
      return true;
    }
  }
  if (!threats_due) return false;
  node.flags = static_cast<uint8_t>((node.flags & ((1 << LEAN_THREATS_LEVEL_SHIFT) - 1)) |
                                    (level + 1) << LEAN_THREATS_LEVEL_SHIFT);
  if (!has_threat(view, mover, CellThreat::OPEN_THREE) || has_threat(view, other, CellThreat::FIVE))
    return false;
  ++guided_counters.threats_proofs;
  const int depth = std::min(THREATS_FIRST_DEPTH + 2 * level, THREATS_MAX_DEPTH);
  const FoursLimits limits{depth, THREATS_FIRST_NODES << (2 * level), proof_deadline, proof_stop};
  return prove_threats(walk.position, walk.threats, mover, limits).proven;
}

LeanNode* path_node(LeanGraph& graph, const Step& step) {
  if (step.slot == 0) return nullptr;
  LeanNode& node = lean_node(graph, step.slot);
  return node.key == step.key ? &node : nullptr;
}

// The result (for the side to move at the descent's end, 0 .. 1) goes to every node and edge of
// the path; then what became known goes back up.
void back_up(LeanGraph& graph, int depth, double result) {
  double value = result;
  for (int i = depth; i >= 0; --i) {
    LeanNode* node = path_node(graph, path[i]);
    if (node != nullptr) {
      ++node->visits;
      node->value_sum += value;
    }
    value = 1.0 - value;  // the parent's side to move played into this node
    if (i == 0) break;
    LeanNode* parent = path_node(graph, path[i - 1]);
    if (parent == nullptr || parent->edge_count == 0) continue;
    LeanEdge& edge = lean_edges(graph, *parent)[path[i - 1].edge];
    ++edge.visits;
    edge.value += static_cast<float>((value - edge.value) / edge.visits);
  }
  for (int i = depth - 1; i >= 0; --i) {
    LeanNode* parent = path_node(graph, path[i]);
    LeanNode* child = path_node(graph, path[i + 1]);
    if (parent == nullptr || child == nullptr || child->proven == LEAN_UNKNOWN ||
        parent->proven != LEAN_UNKNOWN || parent->edge_count == 0) {
      return;
    }
    LeanEdge* edges = lean_edges(graph, *parent);
    LeanEdge& edge = edges[path[i].edge];
    if (child->proven == LEAN_LOSS) {
      edge.cell |= EDGE_WINS;
      prove(*parent, LEAN_WIN, child->proven_plies + 1);
      continue;
    }
    edge.cell |= EDGE_LOSES;
    int plies = 0;
    for (int e = 0; e < parent->edge_count; ++e) {
      if (!(edges[e].cell & EDGE_LOSES)) return;
    }
    plies = child->proven_plies + 1;
    prove(*parent, LEAN_LOSS, plies);
  }
}

struct Root {
  uint32_t slot;
  uint64_t key;
};

// One descent from the root: along the best edges to a node the graph does not hold yet, which
// is made and valued, or to a node whose result is known.
void iterate(LeanGraph& graph, const Root& root, bool prove_threats, int64_t& made) {
  if (++graph.clock == UINT32_MAX) lean_graph_clear(graph);
  walk_to_root(walk);
  uint32_t slot = root.slot;
  uint64_t key = root.key;
  uint64_t hash = walk.root_hash;
  int depth = 0;
  double result;
  for (;;) {
    LeanNode& node = lean_node(graph, slot);
    node.stamp = graph.clock;
    path[depth] = {slot, key, -1};
    if (node.proven != LEAN_UNKNOWN) {
      result = node.proven == LEAN_WIN ? 1.0 : 0.0;
      break;
    }
    if (node.edge_count == 0) {
      walk_sync(walk);
      const CellValue mover = walk_mover(walk);
      if (depth > 0 && !has_threat(walk.threats, other_side(mover), CellThreat::FIVE) &&
          has_threat(walk.threats, mover, CellThreat::FOUR_THREE) &&
          wins_by_fours(mover, FOURS_NODES)) {
        prove(node, LEAN_WIN, UNKNOWN_PLIES);
        result = 1.0;
        break;
      }
      if (!expand(graph, slot, nullptr, root.slot)) {
        result = node_value(node);
        break;
      }
    }
    if (depth > 0 && prove_threats && visited_node_wins(node)) {
      prove(node, LEAN_WIN, UNKNOWN_PLIES);
      result = 1.0;
      break;
    }
    int e = select_edge(graph, node);
    if (e < 0 && !(node.flags & LEAN_FORCED)) {
      // Every move the policy chose loses: the node is weighed again with all its moves.
      walk_sync(walk);
      lean_drop_edges(graph, slot);
      if (expand(graph, slot, nullptr, root.slot, true)) {
        e = select_edge(graph, node);
      }
    }
    if (e < 0) {
      prove(node, LEAN_LOSS, UNKNOWN_PLIES);
      result = 0.0;
      break;
    }
    path[depth].edge = e;
    LeanEdge& edge = lean_edges(graph, node)[e];
    const CellValue mover = walk_mover(walk);
    const int cell = edge_cell(edge);
    const uint64_t child_hash = hash ^ position_cell_key(cell, mover);
    const uint64_t child_key = lean_key(child_hash, other_side(mover));
    walk_descend(walk, cell);
    uint32_t child = lean_child(graph, edge, child_key);
    if (child == 0) child = lean_find(graph, child_key);
    if (child == 0) {
      child = lean_insert(graph, child_key, root.slot);
      if (child == 0) {
        // No room: the move is valued by the network where it stands.
        walk_sync(walk);
        const CellValue child_mover = walk_mover(walk);
        const NetValue value = net_value(walk_network(walk, child_mover), child_mover);
        ++depth;
        path[depth] = {0, 0, -1};
        result = value.win + 0.5 * value.draw;
        break;
      }
      edge.child = child;
      ++made;
      ++depth;
      path[depth] = {child, child_key, -1};
      walk_sync(walk);
      result = evaluate_new(lean_node(graph, child));
      break;
    }
    edge.child = child;
    slot = child;
    key = child_key;
    hash = child_hash;
    ++depth;
  }
  back_up(graph, depth, result);
}

// The root's node, found or made, with its moves weighed (again, when the caller narrowed them).
bool begin(LeanGraph& graph, int64_t graph_bytes, const Position& position, CellValue to_move,
           const RootMoves* allowed, Root& root) {
  if (graph.bytes != graph_bytes) lean_graph_reset(graph, graph_bytes);
  walk_begin(walk, position, to_move);
  ++graph.clock;
  root.key = lean_key(position.hash, to_move);
  root.slot = lean_insert(graph, root.key, 0);
  if (root.slot == 0) return false;
  LeanNode& node = lean_node(graph, root.slot);
  node.stamp = graph.clock;
  if (allowed != nullptr) lean_drop_edges(graph, root.slot);
  if (node.edge_count == 0 && node.proven == LEAN_UNKNOWN) {
    walk_sync(walk);
    // The root weighs every move near the stones: its moves are the ones played.
    if (!expand(graph, root.slot, allowed, 0, true)) return false;
  }
  // A root with one move, or already settled, needs no search.
  return node.proven == LEAN_UNKNOWN && node.edge_count > 1;
}

int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Under a match clock, a search whose most visited root move can no longer be overtaken in the
// time left ends: the turn's time goes back to the clock. Checked every CLOCK_CHECK iterations.
constexpr int64_t CLOCK_CHECK = 1024;
constexpr int32_t CLOCK_IN_PLAY = 100000000;  // time_left below this: a match clock runs

bool choice_settled(const LeanGraph& graph, const LeanNode& root, int64_t iterations,
                    int64_t elapsed_ms, int64_t budget_ms) {
  if (engine_settings.time_left.load() >= CLOCK_IN_PLAY || elapsed_ms <= 0) return false;
  uint32_t best = 0, second = 0;
  const LeanEdge* edges = lean_edges(graph, root);
  for (int i = 0; i < root.edge_count; ++i) {
    if (edges[i].visits > best) {
      second = best;
      best = edges[i].visits;
    } else if (edges[i].visits > second) {
      second = edges[i].visits;
    }
  }
  const double still_to_run =
      static_cast<double>(iterations) * static_cast<double>(budget_ms - elapsed_ms) / elapsed_ms;
  return best - second > still_to_run;
}

const LeanNode* root_node(const LeanGraph& graph, const Position& root, CellValue to_move) {
  const uint32_t slot = lean_find(graph, lean_key(root.hash, to_move));
  return slot != 0 ? &lean_node(graph, slot) : nullptr;
}

}  // namespace

bool guided_search_active() {
  return engine_settings.design_search.load() == 0 && net_weights().loaded;
}

int64_t run_guided_search(LeanGraph& graph, int64_t graph_bytes, const Position& position,
                          CellValue to_move, const RootMoves* allowed, const SearchLimits& limits,
                          const SearchControl& control) {
  const auto start = std::chrono::steady_clock::now();
  Root root;
  if (!begin(graph, graph_bytes, position, to_move, allowed, root)) {
    walk_end(walk);
    return 0;
  }
  const int64_t spent_ms = std::max<int64_t>(control.spent_ms, 0);
  const bool prove_threats = engine_settings.threat_solver.load() > 0;
  const int64_t end_ms = std::min<int64_t>(limits.time_budget_ms, control.end_ms);
  proof_deadline = start + std::chrono::milliseconds(std::max<int64_t>(end_ms - spent_ms, 0));
  proof_stop = control.stop;
  int64_t elapsed = spent_ms;
  int64_t next_progress = elapsed + PROGRESS_INTERVAL_MS;
  int64_t iterations = 0;
  int64_t made = 0;
  while ((control.stop == nullptr || control.stop->load() <= 0) && elapsed < end_ms &&
         (limits.new_node_cap <= 0 || made < limits.new_node_cap) &&
         lean_node(graph, root.slot).proven == LEAN_UNKNOWN) {
    iterate(graph, root, prove_threats, made);
    ++iterations;
    elapsed = elapsed_ms(start) + spent_ms;
    if (iterations % CLOCK_CHECK == 0 &&
        choice_settled(graph, lean_node(graph, root.slot), iterations, elapsed - spent_ms,
                       limits.time_budget_ms - spent_ms)) {
      break;
    }
    if (control.progress && elapsed >= next_progress) {
      tell(control.notice,
           {.kind = NoticeKind::SEARCH_PROGRESS,
            .figure = static_cast<int32_t>(std::min<int64_t>(iterations, INT32_MAX))});
      next_progress = elapsed + PROGRESS_INTERVAL_MS;
    }
  }
  walk_end(walk);
  proof_deadline = std::chrono::steady_clock::time_point::max();
  proof_stop = nullptr;
  guided_counters.iterations += iterations;
  return iterations;
}

int64_t run_guided_iterations(LeanGraph& graph, int64_t graph_bytes, const Position& position,
                              CellValue to_move, const RootMoves* allowed, int64_t iterations) {
  Root root;
  if (!begin(graph, graph_bytes, position, to_move, allowed, root)) {
    walk_end(walk);
    return 0;
  }
  const bool prove_threats = engine_settings.threat_solver.load() > 0;
  int64_t done = 0;
  int64_t made = 0;
  while (done < iterations && lean_node(graph, root.slot).proven == LEAN_UNKNOWN) {
    iterate(graph, root, prove_threats, made);
    ++done;
  }
  walk_end(walk);
  guided_counters.iterations += done;
  return done;
}

int guided_root_moves(const LeanGraph& graph, const Position& root, CellValue to_move,
                      GuidedMove* moves) {
  const LeanNode* node = root_node(graph, root, to_move);
  if (node == nullptr || node->edge_count == 0) return 0;
  const LeanEdge* edges = lean_edges(graph, *node);
  for (int i = 0; i < node->edge_count; ++i) {
    const LeanEdge& edge = edges[i];
    GuidedMove& move = moves[i];
    move.cell = edge_cell(edge);
    move.visits = edge.visits;
    move.known = (edge.cell & EDGE_WINS) ? 1 : (edge.cell & EDGE_LOSES) ? -1 : 0;
    move.win_rate = move.known > 0    ? 1.0f
                    : move.known < 0  ? 0.0f
                    : edge.visits > 0 ? edge.value
                                      : 0.5f;
    move.prior = edge.prior / 65535.0f;
  }
  return node->edge_count;
}

uint32_t guided_root_visits(const LeanGraph& graph, const Position& root, CellValue to_move) {
  const LeanNode* node = root_node(graph, root, to_move);
  return node != nullptr ? node->visits : 0;
}

int guided_choice(const LeanGraph& graph, const Position& root, CellValue to_move) {
  GuidedMove moves[MAX_LEAN_EDGES];
  const int count = guided_root_moves(graph, root, to_move, moves);
  if (count == 0) return -1;
  bool every_move_loses = true;
  for (int i = 0; i < count; ++i) {
    if (moves[i].known > 0) return moves[i].cell;
    if (moves[i].known == 0) every_move_loses = false;
  }
  int best = -1;
  for (int i = 0; i < count; ++i) {
    if (!every_move_loses && moves[i].known < 0) continue;
    if (best < 0 || moves[i].visits > moves[best].visits ||
        (moves[i].visits == moves[best].visits && moves[i].prior > moves[best].prior)) {
      best = i;
    }
  }
  return moves[best].cell;
}

int guided_line(const LeanGraph& graph, const Position& root, CellValue to_move, int cell,
                int16_t* line, int room) {
  if (room <= 0) return 0;
  line[0] = static_cast<int16_t>(cell);
  int length = 1;
  uint64_t hash = root.hash ^ position_cell_key(cell, to_move);
  CellValue mover = other_side(to_move);
  uint32_t slot = lean_find(graph, lean_key(hash, mover));
  while (slot != 0 && length < room) {
    const LeanNode& node = lean_node(graph, slot);
    if (node.edge_count == 0) break;
    const LeanEdge* edges = lean_edges(graph, node);
    int best = -1;
    for (int i = 0; i < node.edge_count; ++i) {
      if (edges[i].visits > 0 && (best < 0 || edges[i].visits > edges[best].visits)) best = i;
    }
    if (best < 0) break;
    const int next = edge_cell(edges[best]);
    line[length++] = static_cast<int16_t>(next);
    hash ^= position_cell_key(next, mover);
    mover = other_side(mover);
    slot = lean_find(graph, lean_key(hash, mover));
  }
  return length;
}

int64_t guided_graph_bytes(int64_t footprint_bytes) {
  // Room beside the graph for what a turn allocates for a moment and the walk's scratch.
  constexpr int64_t RESERVE_BYTES = 4000000;
  return std::max<int64_t>(search_memory_bytes() - footprint_bytes - RESERVE_BYTES, 0);
}
