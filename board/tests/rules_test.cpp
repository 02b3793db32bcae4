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
  // Shared by both colours, so no far cell is given out twice. The cells lie two columns apart and
  // form no line of their own; x runs 0, 2, 4 up to 14, which leaves room for eight on a board of
  // 15.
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
      // White gets a filler only while black still has a stone to come, so a game with more black
      // stones ends on black's last one.
      Cell w = far_cell();
      place(game, w.x, w.y);
    }
  }
  return game;
}

// Both ends are included: 3 to 7 makes five stones, 2 to 7 makes six.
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
  // The pairs change one thing at a time. The same six black stones win under freestyle but not
  // under exact five or renju, where white's six still wins. In caro, white at x 2 and 8 closes
  // both ends of 3 to 7 and takes the win away; one closed end does not, and the edge beside x 0
  // does not count as closed.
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
      // The line must consist of stones of the asked colour; for a row without a win the list is
      // empty and nothing is checked here.
      EXPECT_EQ(cell_at(game, cell.x, cell.y), cell_at(game, c.last.x, c.last.y)) << c.name;
    }
  }
}

TEST(BoardRules, DiagonalLineRunsThroughTheStone) {
  Game game = game_with(RULE_FREESTYLE, {{2, 6}, {3, 5}, {4, 4}, {5, 3}, {6, 2}}, {});
  // Asked from the middle stone, so the line has to be followed both ways. It comes back from its
  // left end to its right.
  std::vector<Cell> line = winning_line(game, 4, 4);
  ASSERT_EQ(line.size(), 5u);
  EXPECT_EQ(line.front(), (Cell{2, 6}));
  EXPECT_EQ(line.back(), (Cell{6, 2}));
}

TEST(BoardRules, TakeBackRestoresTheCellAndTheTurn) {
  Game game = new_game(15, RULE_FREESTYLE);
  place(game, 7, 7);
  place(game, 8, 8);
  // After two moves it is black's turn; taking one back must hand the turn to white again.
  EXPECT_EQ(side_to_move(game), BLACK);
  take_back_last(game);
  EXPECT_EQ(cell_at(game, 8, 8), 0);
  EXPECT_EQ(cell_at(game, 7, 7), BLACK);
  EXPECT_EQ(side_to_move(game), WHITE);
}

// The referee's own sight of a result: what needs no search, under the game's rule.
TEST(BoardRules, ProvenResultsAreSeenWithoutASearch) {
  struct Case {
    const char* name;
    int rule;
    std::vector<Cell> moves;  // alternately from black
    // moves in the result counts from the side to move: 0 for a five already there, 1 when that
    // side can complete its own, 2 when the other side completes one whatever the reply.
    std::optional<ProvenResult> expected;
  };
  // Black holds x 1 to 4 and 6 on row 7. A stone at 0 makes five and one at 5 makes six, so under
  // freestyle white cannot stop both. Under exact five only 0 wins, and white can block it.
  const std::vector<Cell> black_four_and_one = {{1, 7},  {0, 14}, {2, 7},  {2, 14}, {3, 7},
                                                {4, 14}, {6, 7},  {6, 14}, {4, 7}};
  // The open four has both 5 and 10 free, and one block is not enough. The closed four is seen
  // with white to move, who can take 7; with one more white stone elsewhere it is black's turn,
  // and the same four wins in 1.
  std::vector<Case> cases = {
      {"a five on the board",
       RULE_FREESTYLE,
       {{0, 7}, {0, 14}, {1, 7}, {2, 14}, {2, 7}, {4, 14}, {3, 7}, {6, 14}, {4, 7}},
       ProvenResult{BLACK, 0}},
      {"an open four just made",
       RULE_FREESTYLE,
       {{0, 0}, {6, 7}, {0, 2}, {7, 7}, {0, 4}, {8, 7}, {14, 14}, {9, 7}},
       ProvenResult{WHITE, 2}},
      {"a four of the side to move",
       RULE_FREESTYLE,
       {{3, 7}, {2, 7}, {4, 7}, {0, 14}, {5, 7}, {2, 14}, {6, 7}, {4, 14}},
       ProvenResult{BLACK, 1}},
      {"a closed four just made: it can be blocked",
       RULE_FREESTYLE,
       {{3, 7}, {2, 7}, {4, 7}, {0, 14}, {5, 7}, {2, 14}, {6, 7}},
       std::nullopt},
      {"four and one: two points to complete it", RULE_FREESTYLE, black_four_and_one,
       ProvenResult{BLACK, 2}},
      {"four and one under exact five: six is no five", RULE_EXACT_FIVE, black_four_and_one,
       std::nullopt},
      {"nothing yet", RULE_FREESTYLE, {{7, 7}, {8, 8}}, std::nullopt},
  };
  for (const Case& c : cases) {
    Game game = new_game(15, c.rule);
    for (Cell cell : c.moves) place(game, cell.x, cell.y);
    std::optional<ProvenResult> proven = proven_result(game);
    // Checked with ASSERT so that proven and expected are either both set or both empty before
    // they are read below.
    ASSERT_EQ(proven.has_value(), c.expected.has_value()) << c.name;
    if (!proven) continue;
    EXPECT_EQ(proven->winner, c.expected->winner) << c.name;
    EXPECT_EQ(proven->moves, c.expected->moves) << c.name;
  }
}

}  // namespace
}  // namespace board
