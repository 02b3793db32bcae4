#include "game/analysis.h"

#include <algorithm>

#include "game/game.h"
#include "search/lean_search.h"
#include "search/node.h"

static_assert(MAX_ANALYSED_MOVES == MAX_CHILDREN);

namespace {

const TreeNode* most_visited_child(const TreeNode& node) {
  const TreeNode* best = nullptr;
  for (int i = 0; i < node.child_count; ++i) {
    const TreeNode* child = node.children[i];
    if (child != nullptr && (best == nullptr || child->visits > best->visits)) best = child;
  }
  return best;
}

// The move that leads from parent to child: the one cell where their boards differ in a stone.
MoveCode move_between(const TreeNode& parent, const TreeNode& child) {
  const int slot = slot_of_child(parent, &child);
  return slot >= 0 ? static_cast<MoveCode>(parent.entries[slot].move) : make_move_code(-1, -1);
}

// True when the opponent has a cell that completes five other than (x, y).
bool opponent_five_remains(const TreeNode& root, int x, int y) {
  for (int cx = 0; cx < root.position->geometry.width; ++cx) {
    for (int cy = 0; cy < root.position->geometry.height; ++cy) {
      if ((cx != x || cy != y) &&
          root.position->opponent_candidates.scores[board_index(cx, cy)] > WIN_THRESHOLD) {
        return true;
      }
    }
  }
  return false;
}

// A five made or left to the opponent, which the root's lists show.
void known_from_root(const TreeNode& root, int x, int y, MoveAnalysis& analysis) {
  analysis.known_result = 0;
  analysis.known_plies = 0;
  if (root.position->engine_candidates.scores[board_index(x, y)] > WIN_THRESHOLD) {
    analysis.known_result = 1;
    analysis.known_plies = 1;
  } else if (opponent_five_remains(root, x, y)) {
    analysis.known_result = -1;
    analysis.known_plies = 2;
  }
}

void analyse(const TreeNode& root, int slot, int x, int y, MoveAnalysis& analysis) {
  analysis.x = x;
  analysis.y = y;
  const TreeNode* child = slot >= 0 ? root.children[slot] : nullptr;
  analysis.visits = child != nullptr ? child->visits : 0;
  // The child's rate is the engine's, who moved into it (0 .. 2).
  analysis.win_rate = child != nullptr && child->visits > 0 ? child->win_rate / 2.0f : 0.5f;
  known_from_root(root, x, y, analysis);
  analysis.line[0] = make_move_code(x, y);
  analysis.line_length = 1;
  for (const TreeNode* node = child; node != nullptr && analysis.line_length < MAX_ANALYSIS_LINE;) {
    const TreeNode* next = most_visited_child(*node);
    if (next == nullptr) break;
    analysis.line[analysis.line_length++] = move_between(*node, *next);
    node = next;
  }
}

void analyse_guided(const Game& game, const GuidedMove& move, MoveAnalysis& analysis) {
  const Position& position = *game.root->position;
  analysis.x = move.cell / MAX_SIDE;
  analysis.y = move.cell % MAX_SIDE;
  analysis.visits = static_cast<int32_t>(std::min<uint32_t>(move.visits, INT32_MAX));
  analysis.win_rate = move.win_rate;
  known_from_root(*game.root, analysis.x, analysis.y, analysis);
  int16_t line[MAX_ANALYSIS_LINE];
  analysis.line_length =
      guided_line(game.guided, position, ENGINE_STONE, move.cell, line, MAX_ANALYSIS_LINE);
  for (int i = 0; i < analysis.line_length; ++i) {
    analysis.line[i] = make_move_code(line[i] / MAX_SIDE, line[i] % MAX_SIDE);
  }
}

// The guided search's root moves, best first: first, then by visits, then by prior. 0 when its
// graph holds no root for the position.
int analyse_guided_moves(const Game& game, ChosenMove first, int count, MoveAnalysis* analyses) {
  GuidedMove moves[MAX_LEAN_EDGES];
  const int held = guided_root_moves(game.guided, *game.root->position, ENGINE_STONE, moves);
  if (held == 0) return 0;
  const int first_cell = board_index(first.x, first.y);
  std::stable_sort(moves, moves + held, [first_cell](const GuidedMove& a, const GuidedMove& b) {
    if ((a.cell == first_cell) != (b.cell == first_cell)) return a.cell == first_cell;
    if (a.visits != b.visits) return a.visits > b.visits;
    return a.prior > b.prior;
  });
  int made = 0;
  if (moves[0].cell != first_cell) {
    // The chosen move is not among the graph's (a stored or proven one): it leads, unsearched.
    const GuidedMove unsearched = {first_cell, 0, 0.5f, 0, 0.0f};
    analyse_guided(game, unsearched, analyses[made++]);
  }
  for (int i = 0; i < held && made < count; ++i) analyse_guided(game, moves[i], analyses[made++]);
  return made;
}

}  // namespace

int32_t root_visits(const Game& game) {
  if (guided_search_active()) {
    return static_cast<int32_t>(std::min<uint32_t>(
        guided_root_visits(game.guided, *game.root->position, ENGINE_STONE), INT32_MAX));
  }
  return game.root->visits;
}

int analyse_root_moves(const Game& game, ChosenMove first, int count, MoveAnalysis* analyses) {
  const TreeNode& root = *game.root;
  if (first.x < 0 || count <= 0) return 0;
  if (guided_search_active()) {
    const int made = analyse_guided_moves(game, first, count, analyses);
    if (made > 0) return made;
  }
  // The root's entries, best first: the chosen move, then by visits, then by score.
  int order[MAX_CHILDREN];
  int entries = 0;
  int first_slot = -1;
  for (int i = 0; i < root.child_count; ++i) {
    if (move_x(root.entries[i].move) == first.x && move_y(root.entries[i].move) == first.y) {
      first_slot = i;
    } else {
      order[entries++] = i;
    }
  }
  auto visits = [&root](int slot) {
    return root.children[slot] != nullptr ? root.children[slot]->visits : 0;
  };
  std::stable_sort(order, order + entries, [&](int a, int b) {
    if (visits(a) != visits(b)) return visits(a) > visits(b);
    return root.entries[a].score > root.entries[b].score;
  });
  analyse(root, first_slot, first.x, first.y, analyses[0]);
  int made = 1;
  for (int i = 0; i < entries && made < count; ++i) {
    const uint32_t move = root.entries[order[i]].move;
    analyse(root, order[i], move_x(move), move_y(move), analyses[made++]);
  }
  return made;
}
