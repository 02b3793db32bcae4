// The engine's own search as a teacher: for each position line of tools/learn/positions.py
// ("<w> <h> <result> <teacher> <move> x,y ..."), searches the side to move's position for a fixed
// number of iterations and prints one line, that side's chance to win after the move the search
// chooses (0 .. 1, 1 or 0 where a win or loss is proven), or -1 where the line is unreadable or
// the position leaves no choice. Each position's search starts from the same seed, so the values
// depend only on the lines, the iterations and the network. Usage: search_values ITERATIONS
// < LINES > VALUES
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "driver/position_line.h"
#include "search/choose.h"
#include "search/driver.h"
#include "search/expand.h"
#include "search/node.h"
#include "types.h"

namespace {

constexpr int MAX_FORCED_MOVES = 12;

// The side to move's value at root after its search; -1 without a move.
double search_root(SearchGraph& graph, TreeNode* root, int64_t iterations) {
  seed_random(1);
  run_search_iterations(graph, root, iterations);
  if (root->solved == SOLVED_WIN) return 1;
  if (root->solved == SOLVED_LOSS) return 0;
  int x = -1, y = -1;
  if (choose_move(*root, x, y) == 1) return 1;
  for (int i = 0; i < root->child_count; ++i) {
    const TreeNode* child = root->children[i];
    if (root->entries[i].move != make_move_code(x, y) || child == nullptr || child->visits == 0)
      continue;
    if (child->solved != 0) return child->solved == SOLVED_LOSS ? 1 : 0;
    return child->win_rate / 2.0;  // the engine moved last there: its own view
  }
  return -1;
}

// The value of the line's position for its side to move. A position with one move (a forced
// defence) is worth the opposite of the position after it, searched in turn.
double search_value(SearchGraph& graph, PositionLine line, int64_t iterations) {
  bool flipped = false;
  for (int forced = 0; forced <= MAX_FORCED_MOVES; ++forced) {
    TreeNode* root = allocate_node(graph, true);
    double value = -1;
    int next = -1;
    if (place_position_line(*root->position, line, true)) {
      expand_node(root, TREE_MIN_SHARE, TREE_MIN_RATIO);
      int x = -1, y = -1;
      if (root->child_count >= 1 && choose_move(*root, x, y) == 1) {
        value = 1;  // a five to complete
      } else if (root->child_count >= 2) {
        value = search_root(graph, root, iterations);
      } else if (root->child_count == 1) {
        next = static_cast<int>(root->entries[0].move);
      }
    }
    release_node(graph, root);
    free_node_record(root);
    if (next < 0) return value < 0 || !flipped ? value : 1 - value;
    line.stones.emplace_back(move_x(next), move_y(next));
    flipped = !flipped;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long iterations = argc == 2 ? std::atol(argv[1]) : 0;
  if (iterations <= 0) {
    std::fprintf(stderr, "usage: search_values ITERATIONS < LINES > VALUES\n");
    return 2;
  }
  SearchGraph graph;
  std::string text;
  while (std::getline(std::cin, text)) {
    PositionLine line;
    const double value =
        read_position_line(text, line) ? search_value(graph, line, iterations) : -1;
    std::printf("%.4f\n", value);
  }
  return 0;
}
