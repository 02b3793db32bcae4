// The server's own game rules, without any process.
#include "rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace board {
namespace {

// Plays black's stones and white's stones alternately (black first); when one side has more,
// the other side's remaining moves go to far cells of row 14 so that colours stay right.
Game game_with(int rule, const std::vector<Cell>& black, const std::vector<Cell>& white) {
  Game game = new_game(15, rule);
  std::size_t filler = 0;
  auto far_cell = [&] {
    Cell cell{static_cast<int>(filler) * 2, 14};
    ++filler;
    return cell;
  };
  for (std::size_t i = 0; i < std::max(black.size(), white.size()); ++i) {
    Cell b = i < black.size() ? black[i] : far_cell();
    place(game, b.x, b.y);
    if (i < white.size()) {
      place(game, white[i].x, white[i].y);
    } else if (i + 1 < black.size()) {
      Cell w = far_cell();
      place(game, w.x, w.y);
    }
  }
  return game;
}

std::vector<Cell> row(int y, int from, int to) {
  std::vector<Cell> cells;
  for (int x = from; x <= to; ++x) cells.push_back({x, y});
  return cells;
}

TEST(BoardRules, WinningLineFollowsTheRule) {
  struct Case {
    const char* name;
    int rule;
    std::vector<Cell> black, white;
    Cell last;        // the stone whose line is asked
    int line_length;  // 0: no win
  };
  std::vector<Case> cases = {
      {"freestyle five", RULE_FREESTYLE, row(7, 3, 7), {}, {7, 7}, 5},
      {"freestyle overline", RULE_FREESTYLE, row(7, 2, 7), {}, {4, 7}, 6},
      {"four is no win", RULE_FREESTYLE, row(7, 3, 6), {}, {6, 7}, 0},
      {"exact five: overline", RULE_EXACT_FIVE, row(7, 2, 7), {}, {4, 7}, 0},
      {"exact five: five", RULE_EXACT_FIVE, row(7, 2, 6), {}, {6, 7}, 5},
      {"renju: black overline", RULE_RENJU, row(7, 2, 7), {}, {4, 7}, 0},
      {"renju: white overline", RULE_RENJU, {}, row(5, 2, 7), {7, 5}, 6},
      {"caro: blocked at both ends", RULE_CARO, row(7, 3, 7), {{2, 7}, {8, 7}}, {5, 7}, 0},
      {"caro: blocked at one end", RULE_CARO, row(7, 3, 7), {{2, 7}}, {5, 7}, 5},
      {"caro: the edge does not block", RULE_CARO, row(7, 0, 4), {{5, 7}}, {0, 7}, 5},
  };
  for (const Case& c : cases) {
    Game game = game_with(c.rule, c.black, c.white);
    std::vector<Cell> line = winning_line(game, c.last.x, c.last.y);
    EXPECT_EQ(static_cast<int>(line.size()), c.line_length) << c.name;
    for (Cell cell : line) {
      EXPECT_EQ(cell_at(game, cell.x, cell.y), cell_at(game, c.last.x, c.last.y)) << c.name;
    }
  }
}

TEST(BoardRules, DiagonalLineRunsThroughTheStone) {
  Game game = game_with(RULE_FREESTYLE, {{2, 6}, {3, 5}, {4, 4}, {5, 3}, {6, 2}}, {});
  std::vector<Cell> line = winning_line(game, 4, 4);
  ASSERT_EQ(line.size(), 5u);
  EXPECT_EQ(line.front(), (Cell{2, 6}));
  EXPECT_EQ(line.back(), (Cell{6, 2}));
}

TEST(BoardRules, TakeBackRestoresTheCellAndTheTurn) {
  Game game = new_game(15, RULE_FREESTYLE);
  place(game, 7, 7);
  place(game, 8, 8);
  EXPECT_EQ(side_to_move(game), BLACK);
  take_back_last(game);
  EXPECT_EQ(cell_at(game, 8, 8), 0);
  EXPECT_EQ(cell_at(game, 7, 7), BLACK);
  EXPECT_EQ(side_to_move(game), WHITE);
}

}  // namespace
}  // namespace board
