// The reading of engine output that the managers share: strict for the tests and the matches,
// lenient for the board.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "manager/engine_output.h"

namespace {

// Only the exact "x,y" counts as a move when read strictly: anything looser would let a
// malformed answer pass as a legal move in a self-play game. The board reads leniently what a
// person would read as a point.
TEST(MoveLine, OnlyTheExactFormIsAMoveWhenStrict) {
  struct Case {
    const char* line;
    bool strict;
    bool lenient;
    int x;
    int y;
  };
  const Case cases[] = {
      {"3,4", true, true, 3, 4},
      {"0,19", true, true, 0, 19},
      {"-1,0", true, true, -1, 0},  // read, so that the caller can call it off the board
      {"123456789,1", true, true, 123456789, 1},
      {"1234567890,1", false, true, 1234567890, 1},  // more digits than an engine may write
      {"06,3", false, true, 6, 3},            // found by fuzzing: "%d" never writes a leading zero
      {"99999999999,1", false, false, 0, 0},  // more than an int holds
      {"3,4 ", false, true, 3, 4},
      {" 3,4", false, true, 3, 4},
      {"3 , 4", false, true, 3, 4},
      {"+3,4", false, false, 0, 0},
      {"3,4\r", false, true, 3, 4},
      {"3;4", false, false, 0, 0},
      {"3,", false, false, 0, 0},
      {",4", false, false, 0, 0},
      {"-,4", false, false, 0, 0},
      {"3,4,1", false, false, 0, 0},
      {"MESSAGE 3,4", false, false, 0, 0},
      {"", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int x = -7, y = -7;
    EXPECT_EQ(parse_move_line(c.line, x, y), c.strict);
    if (c.strict) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    }
    Point point{-7, -7};
    EXPECT_EQ(read_point(c.line, point, Reading::LENIENT), c.lenient);
    if (c.lenient) {
      EXPECT_EQ(point, (Point{c.x, c.y}));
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

// The same line read both ways: the board forgives blanks and letter case, a match does not.
TEST(EngineOutput, LinesAreClassified) {
  struct Case {
    const char* line;
    LineKind lenient;
    LineKind strict;
  };
  const Case cases[] = {
      {"7,8", LineKind::MOVE, LineKind::MOVE},
      {" 7,8\r", LineKind::MOVE, LineKind::OTHER},
      {"OK", LineKind::OK, LineKind::OK},
      {"ok", LineKind::OK, LineKind::OTHER},
      {"OKAY", LineKind::OTHER, LineKind::OTHER},
      {"ERROR bad coordinates", LineKind::ERROR, LineKind::ERROR},
      {"UNKNOWN command", LineKind::UNKNOWN, LineKind::UNKNOWN},
      {"FORBID 0707.", LineKind::FORBID, LineKind::FORBID},
      {"MESSAGE REALTIME BEST 7,7", LineKind::REALTIME_BEST, LineKind::REALTIME_BEST},
      {"MESSAGE REALTIME BEST  7,7", LineKind::REALTIME_BEST, LineKind::REALTIME},
      {"MESSAGE REALTIME POS 7,7", LineKind::REALTIME, LineKind::REALTIME},
      {"MESSAGE I win!", LineKind::MESSAGE, LineKind::MESSAGE},
      {"message\tI win!", LineKind::MESSAGE, LineKind::OTHER},
      {"MESSAGEI win!", LineKind::OTHER, LineKind::OTHER},
      {"INFO PV 0", LineKind::INFO, LineKind::INFO},
      {"DEBUG x", LineKind::OTHER, LineKind::OTHER},
      {"7,", LineKind::OTHER, LineKind::OTHER},
      {"7,8,9", LineKind::OTHER, LineKind::OTHER},
      {"", LineKind::OTHER, LineKind::OTHER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE('"' + std::string(c.line) + '"');
    EXPECT_EQ(read_engine_line(c.line, Reading::LENIENT).kind, c.lenient);
    EXPECT_EQ(read_engine_line(c.line, Reading::STRICT).kind, c.strict);
  }
  EXPECT_EQ(read_engine_line("12,3", Reading::STRICT).point, (Point{12, 3}));
  EXPECT_EQ(read_engine_line("MESSAGE REALTIME BEST 4,11", Reading::LENIENT).point, (Point{4, 11}));
  EXPECT_EQ(read_engine_line(" MESSAGE I win! ", Reading::LENIENT).text, "I win!");
  EXPECT_EQ(read_engine_line("MESSAGE  I win!", Reading::STRICT).text, " I win!");
}

EngineLine lenient(const std::string& line) {
  return read_engine_line(line, Reading::LENIENT);
}

TEST(EngineOutput, ForbidListsTwoDigitPairs) {
  EXPECT_EQ(lenient("FORBID 0707.").cells, (std::vector<Point>{{7, 7}}));
  EXPECT_EQ(lenient("FORBID 03111404.").cells, (std::vector<Point>{{3, 11}, {14, 4}}));
  EXPECT_TRUE(lenient("FORBID .").cells.empty());
  // A cut pair is dropped, not read as a point.
  EXPECT_EQ(lenient("FORBID 070.").cells, (std::vector<Point>{}));
}

void feed(const std::vector<std::string>& lines, PvBlock& block, ThinkingReport& report) {
  for (const std::string& line : lines) apply_thinking_line(lenient(line), block, report);
}

TEST(EngineOutput, ThinkingBlockFillsTheReportWhenDone) {
  PvBlock block;
  ThinkingReport report;
  feed({"MESSAGE REALTIME BEST 7,7"}, block, report);
  ASSERT_TRUE(report.best.has_value());
  EXPECT_EQ(*report.best, (Point{7, 7}));
  feed({"INFO PV 0", "INFO NUMPV 1", "INFO DEPTH 9", "INFO NODES 1200", "INFO TOTALNODES 5000",
        "INFO TOTALTIME 800", "INFO SPEED 6250", "INFO WINRATE 0.625", "INFO EVAL 120",
        "INFO BESTLINE 8,8 9,9 10,10"},
       block, report);
  EXPECT_FALSE(report.winrate.has_value()) << "nothing counts before INFO PV DONE";
  feed({"INFO PV DONE"}, block, report);
  EXPECT_EQ(*report.best, (Point{8, 8}));
  EXPECT_DOUBLE_EQ(*report.winrate, 0.625);
  EXPECT_EQ(report.eval, "120");
  EXPECT_EQ(*report.depth, 9);
  EXPECT_EQ(*report.nodes, 5000);
  EXPECT_EQ(*report.speed, 6250);
  EXPECT_EQ(report.line, (std::vector<Point>{{8, 8}, {9, 9}, {10, 10}}));
}

TEST(EngineOutput, OnlyTheBestOfSeveralBlocksIsKept) {
  PvBlock block;
  ThinkingReport report;
  feed({"INFO PV 1", "INFO WINRATE 0.7", "INFO EVAL +M5", "INFO BESTLINE 1,1", "INFO PV DONE",
        "INFO PV 2", "INFO WINRATE 0.4", "INFO BESTLINE 2,2 3,3", "INFO PV DONE"},
       block, report);
  EXPECT_DOUBLE_EQ(*report.winrate, 0.7);
  EXPECT_EQ(report.eval, "+M5");
  EXPECT_EQ(report.line, (std::vector<Point>{{1, 1}}));
  // The next round starts again at the best.
  feed({"INFO PV 1", "INFO WINRATE 0.75", "INFO PV DONE"}, block, report);
  EXPECT_DOUBLE_EQ(*report.winrate, 0.75);
}

TEST(EngineOutput, NonsenseValuesLeaveTheReportAlone) {
  PvBlock block;
  ThinkingReport report;
  feed({"INFO WINRATE 0.5", "INFO PV 0", "INFO WINRATE 1.5", "INFO DEPTH many", "INFO BESTLINE x,y",
        "INFO PV DONE"},
       block, report);
  EXPECT_FALSE(report.winrate.has_value());
  EXPECT_FALSE(report.depth.has_value());
  EXPECT_TRUE(report.line.empty());
}

}  // namespace
