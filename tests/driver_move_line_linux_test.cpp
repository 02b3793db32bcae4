// The move-line reader that the tests and the self-play tools judge an engine's answers with.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "driver/engine_process.h"

// Only the exact "x,y" counts as a move: anything looser would let a malformed answer pass as a
// legal move in a self-play game.
TEST(MoveLine, OnlyTheExactFormIsAMove) {
  struct Case {
    const char* line;
    bool is_move;
    int x;
    int y;
  };
  const Case cases[] = {
      {"3,4", true, 3, 4},
      {"0,19", true, 0, 19},
      {"-1,0", true, -1, 0},  // read, so that the caller can call it off the board
      {"123456789,1", true, 123456789, 1},
      {"1234567890,1", false, 0, 0},  // more digits than an int holds safely
      {"3,4 ", false, 0, 0},
      {" 3,4", false, 0, 0},
      {"+3,4", false, 0, 0},
      {"3,4\r", false, 0, 0},
      {"3;4", false, 0, 0},
      {"3,", false, 0, 0},
      {",4", false, 0, 0},
      {"3,4,1", false, 0, 0},
      {"MESSAGE 3,4", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int x = -7, y = -7;
    EXPECT_EQ(parse_move_line(c.line, x, y), c.is_move);
    if (c.is_move) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    }
  }
}

// A swap2 answer is SWAP or moves in the exact form, one blank apart; the self-play tool judges
// an engine's colour choice by it.
TEST(MoveLine, Swap2AnswerIsSwapOrExactMovesOneBlankApart) {
  using Cells = std::vector<std::pair<int, int>>;
  struct Case {
    const char* line;
    bool valid;
    bool swap;
    Cells cells;
  };
  const Case cases[] = {
      {"SWAP", true, true, {}},
      {"7,7", true, false, {{7, 7}}},
      {"7,7 8,8", true, false, {{7, 7}, {8, 8}}},
      {"7,7 8,8 0,14", true, false, {{7, 7}, {8, 8}, {0, 14}}},
      {"swap", false, false, {}},
      {"SWAP 7,7", false, false, {}},
      {"7,7  8,8", false, false, {}},
      {"7,7 8,8 ", false, false, {}},
      {" 7,7", false, false, {}},
      {"7,7,8,8", false, false, {}},
      {"7,7 8;8", false, false, {}},
      {"", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    bool swap = !c.swap;
    Cells cells = {{-1, -1}};
    EXPECT_EQ(parse_swap2_answer(c.line, swap, cells), c.valid);
    if (c.valid) {
      EXPECT_EQ(swap, c.swap);
      EXPECT_EQ(cells, c.cells);
    }
  }
}
