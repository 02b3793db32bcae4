/*
 * Keeps moves as nodes in one vector, linked by index, with the order of children telling the main
 * continuation from variations. The shown line is a separate list that follow rebuilds from those
 * links. Adding, promoting and removing change the links alone, so the line is current again only
 * after another follow.
 */
#include "game_tree.h"

#include <algorithm>

namespace board {

void clear_tree(GameTree& tree) {
  tree = {};
}

int add_move(GameTree& tree, int parent, const Stone& stone, MoveBy by) {
  // A move already there is matched by its point alone and keeps its own colour and by.
  for (int child : tree.nodes[static_cast<std::size_t>(parent)].children) {
    const Stone& there = tree.nodes[static_cast<std::size_t>(child)].stone;
    if (there.x == stone.x && there.y == stone.y) return child;
  }
  TreeMove move;
  move.stone = stone;
  move.by = by;
  move.parent = parent;
  tree.nodes.push_back(move);
  int id = static_cast<int>(tree.nodes.size()) - 1;
  // The push may have moved the nodes in memory, so the parent is looked up afresh.
  tree.nodes[static_cast<std::size_t>(parent)].children.push_back(id);
  return id;
}

int node_at(const GameTree& tree, std::size_t count) {
  return count == 0 ? ROOT : tree.line[count - 1];
}

bool is_move(const GameTree& tree, int node) {
  return node > ROOT && node < static_cast<int>(tree.nodes.size()) &&
         !tree.nodes[static_cast<std::size_t>(node)].removed;
}

std::size_t depth_of(const GameTree& tree, int node) {
  std::size_t depth = 0;
  for (; node != ROOT; node = tree.nodes[static_cast<std::size_t>(node)].parent) ++depth;
  return depth;
}

void follow(GameTree& tree, int node) {
  std::vector<int> line;
  // Climbing from node 5 through 3 and 1 collects them backwards, hence the reversal to 1, 3, 5.
  // ROOT collects nothing, which leaves the main line.
  for (int at = node; at != ROOT; at = tree.nodes[static_cast<std::size_t>(at)].parent) {
    line.push_back(at);
  }
  std::reverse(line.begin(), line.end());
  for (int at = node; !tree.nodes[static_cast<std::size_t>(at)].children.empty();) {
    at = tree.nodes[static_cast<std::size_t>(at)].children.front();
    line.push_back(at);
  }
  tree.line = line;
}

namespace {

bool is_first_child(const GameTree& tree, int node) {
  const TreeMove& move = tree.nodes[static_cast<std::size_t>(node)];
  return tree.nodes[static_cast<std::size_t>(move.parent)].children.front() == node;
}

}  // namespace

// With later siblings at indexes 1 and 3 of the line this gives 1, while variation_start,
// searching from the end, gives 3.
std::size_t main_moves(const GameTree& tree) {
  std::size_t count = 0;
  while (count < tree.line.size() && is_first_child(tree, tree.line[count])) ++count;
  return count;
}

std::optional<std::size_t> variation_start(const GameTree& tree) {
  for (std::size_t i = tree.line.size(); i-- > 0;) {
    if (!is_first_child(tree, tree.line[i])) return i;
  }
  return std::nullopt;
}

void promote(GameTree& tree, int node) {
  std::vector<int>& siblings =
      tree.nodes[static_cast<std::size_t>(tree.nodes[static_cast<std::size_t>(node)].parent)]
          .children;
  auto at = std::find(siblings.begin(), siblings.end(), node);
  // Promoting 7 among 2, 5, 7 gives 7, 2, 5. The node must still be linked to its parent.
  std::rotate(siblings.begin(), at, at + 1);
}

void remove_moves(GameTree& tree, int node) {
  std::vector<int>& siblings =
      tree.nodes[static_cast<std::size_t>(tree.nodes[static_cast<std::size_t>(node)].parent)]
          .children;
  siblings.erase(std::find(siblings.begin(), siblings.end(), node));
  std::vector<int> pending{node};
  while (!pending.empty()) {
    TreeMove& move = tree.nodes[static_cast<std::size_t>(pending.back())];
    pending.pop_back();
    move.removed = true;
    // Children are queued before the list is cleared, or deeper moves would stay unmarked.
    pending.insert(pending.end(), move.children.begin(), move.children.end());
    move.children.clear();
  }
}

}  // namespace board
