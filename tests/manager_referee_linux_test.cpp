// The managers' referee: the rules library's verdicts on a manager's own board of black and
// white stones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/referee.h"

namespace {

// A 15x15 board with the given stones; the counts need not alternate.
RefereeBoard board_with(int32_t rule, const std::vector<Point>& black,
                        const std::vector<Point>& white) {
  RefereeBoard board = referee_board(15, 15, rule);
  for (Point p : black) set_stone(board, p.x, p.y, BLACK_STONE);
  for (Point p : white) set_stone(board, p.x, p.y, WHITE_STONE);
  return board;
}

// 7,7 makes two open threes for black.
const std::vector<Point> DOUBLE_THREE = {{5, 7}, {6, 7}, {7, 5}, {7, 6}};

TEST(Referee, ForbiddenPointsOnlyUnderRenjuAndOnlyForBlack) {
  EXPECT_EQ(forbidden_points(board_with(4, DOUBLE_THREE, {{14, 14}, {14, 12}, {12, 14}})),
            (std::vector<Point>{{7, 7}}));
  EXPECT_TRUE(forbidden_points(board_with(0, DOUBLE_THREE, {})).empty());
  const RefereeBoard renju = board_with(4, DOUBLE_THREE, {});
  EXPECT_TRUE(judge_stone(renju, 7, 7, BLACK_STONE).forbidden);
  EXPECT_FALSE(judge_stone(renju, 7, 7, WHITE_STONE).forbidden);
  EXPECT_FALSE(judge_stone(renju, 7, 7, BLACK_STONE).wins);
}

TEST(Referee, AFiveWinsWhereTheStoneWouldOtherwiseBeForbidden) {
  // 7,7 completes 3..7 on row 7 and, with 7,5 7,6, an open three on column 7 as well.
  const RefereeBoard board = board_with(4, {{3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 5}, {7, 6}}, {});
  const StoneVerdict verdict = judge_stone(board, 7, 7, BLACK_STONE);
  EXPECT_TRUE(verdict.wins);
  EXPECT_FALSE(verdict.forbidden);
}

TEST(Referee, WinningRowIsTheLineThatWins) {
  // Black's six on row 7 is no win under renju; its five on column 9 through 9,7 is.
  RefereeBoard board = board_with(
      4, {{3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}, {8, 7}, {9, 7}, {9, 3}, {9, 4}, {9, 5}, {9, 6}},
      {});
  EXPECT_EQ(winning_row(board, 9, 7), (std::vector<Point>{{9, 3}, {9, 4}, {9, 5}, {9, 6}, {9, 7}}));
  EXPECT_TRUE(winning_row(board, 3, 7).empty()) << "the overline alone wins nothing for black";
  board.rule = decode_rule(0, BLACK_STONE);
  EXPECT_EQ(winning_row(board, 3, 7).size(), 7u) << "freestyle: the whole row";
  EXPECT_TRUE(winning_row(board, 0, 0).empty());
}

}  // namespace
