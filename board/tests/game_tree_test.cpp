// The game's tree of moves without a server: the line through it, variations within variations,
// promoting and removing them.
#include "game_tree.h"

#include <gtest/gtest.h>

namespace board {
namespace {

int play(GameTree& tree, int parent, int x, int y) {
  return add_move(tree, parent, {x, y, BLACK}, MoveBy::PERSON);
}

TEST(GameTree, VariationsWithinVariationsArePromotedAndRemoved) {
  GameTree tree;
  int a = play(tree, ROOT, 7, 7);
  int b = play(tree, a, 8, 8);
  int c = play(tree, b, 9, 9);
  int b2 = play(tree, a, 6, 6);   // a variation at move 2
  int c2 = play(tree, b2, 5, 5);  // and one inside it at move 3
  int c3 = play(tree, b2, 4, 4);
  EXPECT_EQ(play(tree, a, 8, 8), b) << "the same point again is the move already there";

  follow(tree, ROOT);
  EXPECT_EQ(tree.line, (std::vector<int>{a, b, c}));
  EXPECT_EQ(main_moves(tree), 3u);
  EXPECT_FALSE(variation_start(tree));

  follow(tree, c3);
  EXPECT_EQ(tree.line, (std::vector<int>{a, b2, c3}));
  EXPECT_EQ(main_moves(tree), 1u);
  EXPECT_EQ(variation_start(tree), 2u) << "the innermost variation: c3 beside c2";
  EXPECT_EQ(depth_of(tree, c3), 3u);

  // Promoted at each branch, the line becomes the main line.
  promote(tree, c3);
  EXPECT_EQ(variation_start(tree), 1u);
  promote(tree, b2);
  EXPECT_FALSE(variation_start(tree));
  follow(tree, ROOT);
  EXPECT_EQ(tree.line, (std::vector<int>{a, b2, c3}));

  // Removing a move takes every move after it; ids of the rest stay.
  remove_moves(tree, b2);
  EXPECT_FALSE(is_move(tree, b2));
  EXPECT_FALSE(is_move(tree, c2));
  EXPECT_TRUE(is_move(tree, c));
  follow(tree, ROOT);
  EXPECT_EQ(tree.line, (std::vector<int>{a, b, c}));
  EXPECT_EQ(node_at(tree, 0), ROOT);
  EXPECT_EQ(node_at(tree, 2), b);
}

}  // namespace
}  // namespace board
