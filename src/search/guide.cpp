#include "search/guide.h"

#include <algorithm>
#include <cmath>

#include "eval/apply.h"
#include "net/net.h"
#include "position/position.h"
#include "rules/rules.h"
#include "search/expand.h"
#include "search/node.h"

namespace {

// The network's moves join the entries while their logit is within this of the best cell's
// (a share of about 1 % of it and up).
constexpr float ADDED_LOGIT_MARGIN = 4.5f;
constexpr int MAX_DESCENT = MAX_CELLS;

// The state holds the stones of `applied`; the descent asks for those of `wanted`. A state is
// brought to the wanted position only when it is read, and then only past the stones the two
// paths share: consecutive descents mostly share their first moves.
struct Path {
  int16_t moves[MAX_DESCENT];
  CellValue sides[MAX_DESCENT];
  int depth;
};

// The network state follows the applied stones on a board of its own, through the position's
// change operation with Update::BOARD: the root's board, then those stones.
struct Cursor {
  NetState state;
  Position position;
  Path applied;
  Path wanted;
  int shared;  // the wanted path's first `shared` stones are the applied path's
};
Cursor cursor;

void undo_to(int depth) {
  Path& applied = cursor.applied;
  while (applied.depth > depth) {
    --applied.depth;
    const int cell = applied.moves[applied.depth];
    change_cell(cursor.position, cell / MAX_SIDE, cell % MAX_SIDE, EMPTY_CELL, Update::BOARD,
                &cursor.state);
  }
}

// Brings the state to the wanted path's position.
void sync_state() {
  undo_to(cursor.shared);
  Path& applied = cursor.applied;
  const Path& wanted = cursor.wanted;
  while (applied.depth < wanted.depth) {
    const int cell = wanted.moves[applied.depth];
    const CellValue side = wanted.sides[applied.depth];
    change_cell(cursor.position, cell / MAX_SIDE, cell % MAX_SIDE, side, Update::BOARD,
                &cursor.state);
    applied.moves[applied.depth] = static_cast<int16_t>(cell);
    applied.sides[applied.depth] = side;
    ++applied.depth;
  }
  cursor.shared = applied.depth;
}

const CandidateList& mover_candidates(const TreeNode& node) {
  return node.position->last_mover == OPPONENT_STONE ? node.position->engine_candidates
                                                     : node.position->opponent_candidates;
}

int entry_cell(const ChildEntry& entry) {
  return board_index(move_x(entry.move), move_y(entry.move));
}

// How far from every stone (in either coordinate) a cell may be and still be weighed as a move
// the network adds: farther cells hardly ever come within ADDED_LOGIT_MARGIN of the best.
constexpr int NEAR_DISTANCE = 2;

// near[board_index] tells whether a cell of the board is within NEAR_DISTANCE of a stone: the
// stones' columns of each row, widened along the row and then over the rows.
void near_stones(const Position& position, bool* near) {
  const CellValue* board = position.board;
  const int width = position.geometry.width, height = position.geometry.height;
  uint32_t occupied[MAX_SIDE] = {};
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      const CellValue value = board[board_index(x, y)];
      if (value == ENGINE_STONE || value == OPPONENT_STONE) occupied[y] |= 1u << x;
    }
  }
  uint32_t wide[MAX_SIDE];
  for (int y = 0; y < height; ++y) {
    uint32_t row = occupied[y];
    for (int d = 1; d <= NEAR_DISTANCE; ++d) row |= occupied[y] << d | occupied[y] >> d;
    wide[y] = row;
  }
  for (int y = 0; y < height; ++y) {
    uint32_t rows = 0;
    for (int other = std::max(y - NEAR_DISTANCE, 0);
         other <= std::min(y + NEAR_DISTANCE, height - 1); ++other) {
      rows |= wide[other];
    }
    for (int x = 0; x < width; ++x) near[board_index(x, y)] = (rows >> x & 1) != 0;
  }
}

// Entries' priors: their share of the softmax of their logits.
void set_network_priors(TreeNode* node, const float* logits) {
  float top = -INFINITY;
  for (int i = 0; i < node->child_count; ++i)
    top = std::max(top, logits[entry_cell(node->entries[i])]);
  double total = 0;
  double shares[MAX_CHILDREN];
  for (int i = 0; i < node->child_count; ++i) {
    shares[i] = std::exp(static_cast<double>(logits[entry_cell(node->entries[i])] - top));
    total += shares[i];
  }
  for (int i = 0; i < node->child_count; ++i)
    node->entries[i].prior = static_cast<float>(shares[i] / total);
}

}  // namespace

bool guided_search_active() {
  return engine_settings.design_search.load() == 0 && net_weights().loaded;
}

void guide_begin(const TreeNode& root) {
  copy_position(cursor.position, *root.position, false);
  cursor.applied.depth = 0;
  cursor.wanted.depth = 0;
  cursor.shared = 0;
  net_refresh(cursor.state, root.position->board, root.position->geometry.width,
              root.position->geometry.height);
}

void guide_descend(const TreeNode& node, int slot) {
  const uint32_t move = node.entries[slot].move;
  const CellValue side = other_side(node.position->last_mover);
  const int16_t cell = static_cast<int16_t>(board_index(move_x(move), move_y(move)));
  Path& wanted = cursor.wanted;
  const Path& applied = cursor.applied;
  if (cursor.shared == wanted.depth && wanted.depth < applied.depth &&
      applied.moves[wanted.depth] == cell && applied.sides[wanted.depth] == side) {
    ++cursor.shared;
  }
  wanted.moves[wanted.depth] = cell;
  wanted.sides[wanted.depth] = side;
  ++wanted.depth;
}

void guide_return() {
  cursor.wanted.depth = 0;
  cursor.shared = 0;
}

void guide_end() {
  guide_return();
  undo_to(0);
}

void guide_node(TreeNode* node) {
  const Guide before = static_cast<Guide>(node->guide);
  node->guide = GUIDE_DONE;
  if (node->child_count == 0) return;
  const CellValue mover = other_side(node->position->last_mover);
  const CandidateList& candidates = mover_candidates(*node);
  const CellValue* board = node->position->board;
  float logits[MAX_CELLS];
  int16_t cells[MAX_CELLS];
  int count = 0;
  const bool ordinary = before == GUIDE_NONE && node->entries[0].score <= WIN_THRESHOLD &&
                        threat_sequence_of(*node) == 0;
  bool near[MAX_CELLS];
  if (ordinary) {
    // The empty cells near a stone with some value for the mover may be moves.
    near_stones(*node->position, near);
    for (int x = 0; x < node->position->geometry.width; ++x) {
      for (int y = 0; y < node->position->geometry.height; ++y) {
        const int cell = board_index(x, y);
        if (near[cell] && board[cell] == EMPTY_CELL && candidates.scores[cell] >= 2)
          cells[count++] = static_cast<int16_t>(cell);
      }
    }
  }
  for (int i = 0; i < node->child_count; ++i) {
    const int cell = entry_cell(node->entries[i]);
    if (!ordinary || !near[cell] || candidates.scores[cell] < 2)
      cells[count++] = static_cast<int16_t>(cell);
  }
  sync_state();
  net_policy_cells(cursor.state, mover, cells, count, logits);

  if (ordinary && node->child_count < MAX_CHILDREN) {
    float top = -INFINITY;
    for (int i = 0; i < count; ++i) top = std::max(top, logits[cells[i]]);
    // Best first: a partial selection of the cells the entries lack.
    bool is_entry[MAX_CELLS] = {};
    for (int i = 0; i < node->child_count; ++i) is_entry[entry_cell(node->entries[i])] = true;
    int16_t missing[MAX_CELLS];
    int missing_count = 0;
    for (int i = 0; i < count; ++i) {
      if (!is_entry[cells[i]] && logits[cells[i]] >= top - ADDED_LOGIT_MARGIN)
        missing[missing_count++] = cells[i];
    }
    std::sort(missing, missing + missing_count, [&](int16_t a, int16_t b) {
      return logits[a] > logits[b] || (logits[a] == logits[b] && a < b);
    });
    const GameRule& rule = node->position->rule;
    const bool renju_black = rule.renju && rule.black == mover;
    for (int i = 0; i < missing_count && node->child_count < MAX_CHILDREN; ++i) {
      const int cell = missing[i];
      if (renju_black && is_forbidden(board, node->position->geometry, cell, rule)) continue;
      ChildEntry& entry = node->entries[node->child_count++];
      entry.move = make_move_code(cell / MAX_SIDE, cell % MAX_SIDE);
      entry.score = candidates.scores[cell];
      node->weight_sum += entry.score;
    }
  }
  set_network_priors(node, logits);
}

const NetState& guide_state() {
  sync_state();
  return cursor.state;
}

double guide_value(CellValue to_move) {
  sync_state();
  const NetValue value = net_value(cursor.state, to_move);
  const double mover = static_cast<double>(value.win) + 0.5 * static_cast<double>(value.draw);
  return to_move == ENGINE_STONE ? 2.0 * mover : 2.0 * (1.0 - mover);
}
