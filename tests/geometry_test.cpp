// Board geometry: line extents and cell numbering for every board size, checked against plain
// walks, and the two readers of a cell's text form.
#include "rules/geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace {

// Every size from 1x1 up (a game needs MIN_SIDE, the tables cover every length).
template <typename Visit>
void for_every_size(Visit visit) {
  for (int width = 1; width <= MAX_SIDE; ++width)
    for (int height = 1; height <= MAX_SIDE; ++height) visit(make_geometry(width, height));
}

TEST(Geometry, LineExtentsAreTheOnBoardStepsCappedAtFive) {
  for_every_size([](Geometry g) {
    for (int x = 0; x < g.width; ++x) {
      for (int y = 0; y < g.height; ++y) {
        const LineExtents& extents = line_extents(g, x, y);
        for (int d = 0; d < 4; ++d) {
          int back = 0, forward = 0;
          while (back < 5 && on_board(g, x - (back + 1) * LINE_DX[d], y - (back + 1) * LINE_DY[d]))
            ++back;
          while (forward < 5 &&
                 on_board(g, x + (forward + 1) * LINE_DX[d], y + (forward + 1) * LINE_DY[d]))
            ++forward;
          ASSERT_EQ(extents.back[d], back)
              << g.width << "x" << g.height << " at " << x << "," << y << " direction " << d;
          ASSERT_EQ(extents.forward[d], forward)
              << g.width << "x" << g.height << " at " << x << "," << y << " direction " << d;
          // A step along the direction moves by LINE_STEP in board indexes.
          if (forward > 0) {
            ASSERT_EQ(board_index(x + LINE_DX[d], y + LINE_DY[d]),
                      board_index(x, y) + LINE_STEP[d]);
          }
        }
      }
    }
  });
}

TEST(Geometry, CellNumbersRunRowByRowAndMapToBoardIndexes) {
  for_every_size([](Geometry g) {
    int k = 0;
    for (int y = 0; y < g.height; ++y) {
      for (int x = 0; x < g.width; ++x, ++k) {
        ASSERT_EQ(cell_number(g, x, y), k);
        ASSERT_EQ(cell_x(g, k), x);
        ASSERT_EQ(cell_y(g, k), y);
        ASSERT_EQ(cell_board_index(g, k), board_index(x, y));
        ASSERT_EQ(cell_board_indexes(g)[k], board_index(x, y));
      }
    }
    ASSERT_EQ(k, cell_count(g));
  });
}

TEST(Geometry, OnlyGameSizesAreValidAndOnBoardMeansInside) {
  EXPECT_TRUE(is_valid_size(MIN_SIDE, MAX_SIDE));
  EXPECT_TRUE(is_valid_size(15, 15));
  EXPECT_FALSE(is_valid_size(MIN_SIDE - 1, 10));
  EXPECT_FALSE(is_valid_size(10, MAX_SIDE + 1));
  EXPECT_FALSE(is_valid_size(0, 0));
  const Geometry g = make_geometry(20, 10);
  EXPECT_TRUE(on_board(g, 19, 9));
  EXPECT_FALSE(on_board(g, 20, 9));
  EXPECT_FALSE(on_board(g, 19, 10));
  EXPECT_FALSE(on_board(g, -1, 0));
  EXPECT_FALSE(on_board(Geometry{}, 0, 0));
  EXPECT_EQ(g, make_geometry(20, 10));
  EXPECT_NE(g, make_geometry(10, 20));
}

// The written form and its strict reader: only what cell_text writes is a cell.
TEST(CellText, ExactFormOnly) {
  struct Case {
    const char* text;
    bool is_cell;
    int x, y;
  };
  const Case cases[] = {
      {"3,4", true, 3, 4},
      {"0,19", true, 0, 19},
      {"-1,0", true, -1, 0},  // read, so that the caller can call it off the board
      {"123456789,-123456789", true, 123456789, -123456789},
      {"1234567890,1", false, 0, 0},  // more digits than an int holds safely
      // Found by fuzzing: read as 6,3 and 0,5 but never written so, as no engine writes "%d".
      {"06,3", false, 0, 0},
      {"0,05", false, 0, 0},
      {"-0,3", false, 0, 0},
      {"0,0", true, 0, 0},
      {"10,-20", true, 10, -20},
      {"3,4 ", false, 0, 0},
      {" 3,4", false, 0, 0},
      {"3, 4", false, 0, 0},
      {"+3,4", false, 0, 0},
      {"3,4\r", false, 0, 0},
      {"3;4", false, 0, 0},
      {"3,", false, 0, 0},
      {",4", false, 0, 0},
      {"-,4", false, 0, 0},
      {"3,4,1", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int x = -7, y = -7;
    EXPECT_EQ(parse_cell_text(c.text, x, y), c.is_cell);
    EXPECT_EQ(x, c.is_cell ? c.x : -7);
    EXPECT_EQ(y, c.is_cell ? c.y : -7);
  }
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{19, 7}, std::pair{-3, 12}}) {
    int read_x, read_y;
    ASSERT_TRUE(parse_cell_text(cell_text(x, y), read_x, read_y)) << cell_text(x, y);
    EXPECT_EQ(read_x, x);
    EXPECT_EQ(read_y, y);
  }
  EXPECT_EQ(cell_text(12, 3), "12,3");
}

// The protocol's reader: "%d,%d" from the front, the rest left for the caller.
TEST(CellText, ProtocolFormFromTheFront) {
  struct Case {
    const char* text;
    bool is_cell;
    int x, y;
    const char* rest;
  };
  const Case cases[] = {
      {"3,4", true, 3, 4, ""},
      {" 3, 4", true, 3, 4, ""},
      {"+3,-4", true, 3, -4, ""},
      {"3,4,1", true, 3, 4, ",1"},
      {"3,4 DONE", true, 3, 4, " DONE"},
      {"3,4x", true, 3, 4, "x"},
      {"99999999999,0", true, 2147483647, 0, ""},
      {"3 ,4", false, 0, 0, "3 ,4"},
      {"3,", false, 0, 0, "3,"},
      {"3,x", false, 0, 0, "3,x"},
      {"x,3", false, 0, 0, "x,3"},
      {"3", false, 0, 0, "3"},
      {"", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string_view text = c.text;
    int x = -7, y = -7;
    EXPECT_EQ(read_cell_text(text, x, y), c.is_cell);
    EXPECT_EQ(x, c.is_cell ? c.x : -7);
    EXPECT_EQ(y, c.is_cell ? c.y : -7);
    EXPECT_EQ(text, c.rest);
  }
}

}  // namespace
