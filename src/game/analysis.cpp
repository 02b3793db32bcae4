#include "game/analysis.h"

#include <algorithm>

#include "game/game.h"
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

void analyse(const TreeNode& root, int slot, int x, int y, MoveAnalysis& analysis) {
  analysis.x = x;
  analysis.y = y;
  const TreeNode* child = slot >= 0 ? root.children[slot] : nullptr;
  analysis.visits = child != nullptr ? child->visits : 0;
  // The child's rate is the engine's, who moved into it (0 .. 2).
  analysis.win_rate = child != nullptr && child->visits > 0 ? child->win_rate / 2.0f : 0.5f;
  analysis.known_result = 0;
  analysis.known_plies = 0;
  if (root.position->engine_candidates.scores[board_index(x, y)] > WIN_THRESHOLD) {
    analysis.known_result = 1;
    analysis.known_plies = 1;
  } else if (opponent_five_remains(root, x, y)) {
    analysis.known_result = -1;
    analysis.known_plies = 2;
  }
  analysis.line[0] = make_move_code(x, y);
  analysis.line_length = 1;
  for (const TreeNode* node = child; node != nullptr && analysis.line_length < MAX_ANALYSIS_LINE;) {
    const TreeNode* next = most_visited_child(*node);
    if (next == nullptr) break;
    analysis.line[analysis.line_length++] = move_between(*node, *next);
    node = next;
  }
}

}  // namespace

int32_t root_visits(const Game& game) {
  return game.root->visits;
}

int analyse_root_moves(const Game& game, ChosenMove first, int count, MoveAnalysis* analyses) {
  const TreeNode& root = *game.root;
  if (first.x < 0 || count <= 0) return 0;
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
