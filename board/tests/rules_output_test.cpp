// The server's own game rules and its reading of engine output, without any process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_output.h"
#include "rules.h"

namespace board {
namespace {

// Plays black's stones and white's stones alternately (black first); when one side has more,
// the other side's remaining moves go to far cells of row 14 so that colours stay right.
Game game_with(int rule, const std::vector<Cell>& black, const std::vector<Cell>& white) {
  Game game = new_game(15, rule);
  std::size_t filler = 0;
  // Filler stones go to (0,14), (2,14), (4,14) and so on. The gap of two columns keeps them from
  // forming a line of their own. On this 15-wide board x reaches 14 at the eighth filler, so a
  // list may run at most eight stones ahead, and the test's own stones must stay off the cells
  // used here.
  auto far_cell = [&] {
    Cell cell{static_cast<int>(filler) * 2, 14};
    ++filler;
    return cell;
  };
  // Each pass places one black stone and, usually, one white, so place() can take the colour from
  // whose turn it is. With five black stones and two white ones, passes 0 and 1 use the given
  // white cells and passes 2 and 3 use fillers.
  for (std::size_t i = 0; i < std::max(black.size(), white.size()); ++i) {
    Cell b = i < black.size() ? black[i] : far_cell();
    place(game, b.x, b.y);
    if (i < white.size()) {
      // After the last black stone no filler follows, so the longer list ends the game: white is
      // to move after five black stones and no white ones.
      place(game, white[i].x, white[i].y);
    } else if (i + 1 < black.size()) {
      Cell w = far_cell();
      place(game, w.x, w.y);
    }
  }
  return game;
}

// Both ends are included: row(7, 3, 7) gives the five cells from (3,7) to (7,7). A range with from
// above to gives an empty list.
std::vector<Cell> row(int y, int from, int to) {
  std::vector<Cell> cells;
  for (int x = from; x <= to; ++x) cells.push_back({x, y});
  return cells;
}

// The stone asked about need not be the last one played, and may lie inside the line, as (4,7)
// does in the six stones from 2 to 7. The line has to be found in both directions from it.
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
    // A length alone could be right with wrong cells, so the colour of each cell is compared too.
    // When no win is expected the line is empty and this loop does nothing.
    for (Cell cell : line) {
      EXPECT_EQ(cell_at(game, cell.x, cell.y), cell_at(game, c.last.x, c.last.y)) << c.name;
    }
  }
}

// Asking at the middle stone makes the search go both ways. The line comes back ordered by rising
// x, from (2,6) to (6,2), and not in the order found from (4,4).
TEST(BoardRules, DiagonalLineRunsThroughTheStone) {
  Game game = game_with(RULE_FREESTYLE, {{2, 6}, {3, 5}, {4, 4}, {5, 3}, {6, 2}}, {});
  std::vector<Cell> line = winning_line(game, 4, 4);
  ASSERT_EQ(line.size(), 5u);
  EXPECT_EQ(line.front(), (Cell{2, 6}));
  EXPECT_EQ(line.back(), (Cell{6, 2}));
}

// The turn has to step back together with the cell: two stones leave black to move, one stone
// leaves white.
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

TEST(EngineOutput, LinesAreClassified) {
  struct Case {
    const char* line;
    LineKind kind;
  };
  // Near misses stand beside the valid forms: surrounding blanks and a carriage return are ignored
  // and "ok" counts, but "OKAY" does not, and a move needs exactly two numbers. The longer
  // REALTIME BEST prefix must win over REALTIME, and both over plain MESSAGE.
  const Case cases[] = {
      {"7,8", LineKind::MOVE},
      {" 7,8\r", LineKind::MOVE},
      {"OK", LineKind::OK},
      {"ok", LineKind::OK},
      {"OKAY", LineKind::OTHER},
      {"ERROR bad coordinates", LineKind::ERROR},
      {"UNKNOWN command", LineKind::UNKNOWN},
      {"FORBID 0707.", LineKind::FORBID},
      {"MESSAGE REALTIME BEST 7,7", LineKind::REALTIME_BEST},
      {"MESSAGE REALTIME POS 7,7", LineKind::REALTIME},
      {"MESSAGE I win!", LineKind::MESSAGE},
      {"INFO PV 0", LineKind::INFO},
      {"DEBUG x", LineKind::OTHER},
      {"7,", LineKind::OTHER},
      {"7,8,9", LineKind::OTHER},
      {"", LineKind::OTHER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_engine_line(c.line).kind, c.kind) << '"' << c.line << '"';
  }
  EngineLine move = parse_engine_line("12,3");
  EXPECT_EQ(move.cell, (Cell{12, 3}));
  EXPECT_EQ(parse_engine_line("MESSAGE REALTIME BEST 4,11").cell, (Cell{4, 11}));
  EXPECT_EQ(parse_engine_line("MESSAGE I win!").text, "I win!");
}

// Four digits make one point, x first and then y, with no separator: 03111404 is read as 0311 and
// 1404, giving (3,11) and (14,4).
TEST(EngineOutput, ForbidListsTwoDigitPairs) {
  EXPECT_EQ(parse_engine_line("FORBID 0707.").cells, (std::vector<Cell>{{7, 7}}));
  EXPECT_EQ(parse_engine_line("FORBID 03111404.").cells, (std::vector<Cell>{{3, 11}, {14, 4}}));
  EXPECT_TRUE(parse_engine_line("FORBID .").cells.empty());
  // A cut pair is dropped, not read as a point.
  EXPECT_EQ(parse_engine_line("FORBID 070.").cells, (std::vector<Cell>{}));
}

// The block and the report belong to the caller, so a test can feed a block in parts and look at
// the report in between.
void feed(const std::vector<std::string>& lines, PvBlock& block, ThinkingReport& report) {
  for (const std::string& line : lines) apply_thinking_line(parse_engine_line(line), block, report);
}

TEST(EngineOutput, ThinkingBlockFillsTheReportWhenDone) {
  PvBlock block;
  ThinkingReport report;
  // A REALTIME BEST line reaches the report at once, outside of any block, while the INFO values
  // below wait for the closing line.
  feed({"MESSAGE REALTIME BEST 7,7"}, block, report);
  ASSERT_TRUE(report.best.has_value());
  EXPECT_EQ(*report.best, (Cell{7, 7}));
  feed({"INFO PV 0", "INFO NUMPV 1", "INFO DEPTH 9", "INFO NODES 1200", "INFO TOTALNODES 5000",
        "INFO TOTALTIME 800", "INFO SPEED 6250", "INFO WINRATE 0.625", "INFO EVAL 120",
        "INFO BESTLINE 8,8 9,9 10,10"},
       block, report);
  EXPECT_FALSE(report.winrate.has_value()) << "nothing counts before INFO PV DONE";
  feed({"INFO PV DONE"}, block, report);
  // The first cell of BESTLINE replaces the earlier best of (7,7). For the nodes, TOTALNODES with
  // 5000 is taken over NODES with 1200.
  EXPECT_EQ(*report.best, (Cell{8, 8}));
  EXPECT_DOUBLE_EQ(*report.winrate, 0.625);
  EXPECT_EQ(report.eval, "120");
  EXPECT_EQ(*report.depth, 9);
  EXPECT_EQ(*report.nodes, 5000);
  EXPECT_EQ(*report.speed, 6250);
  EXPECT_EQ(report.line, (std::vector<Cell>{{8, 8}, {9, 9}, {10, 10}}));
}

// PV 1 is the best line here. PV 2 is complete and closed by its own DONE, yet its 0.4 must not
// replace 0.7, nor its two cells the single one.
TEST(EngineOutput, OnlyTheBestOfSeveralBlocksIsKept) {
  PvBlock block;
  ThinkingReport report;
  feed({"INFO PV 1", "INFO WINRATE 0.7", "INFO EVAL +M5", "INFO BESTLINE 1,1", "INFO PV DONE",
        "INFO PV 2", "INFO WINRATE 0.4", "INFO BESTLINE 2,2 3,3", "INFO PV DONE"},
       block, report);
  EXPECT_DOUBLE_EQ(*report.winrate, 0.7);
  EXPECT_EQ(report.eval, "+M5");
  EXPECT_EQ(report.line, (std::vector<Cell>{{1, 1}}));
  // The next round starts again at the best.
  feed({"INFO PV 1", "INFO WINRATE 0.75", "INFO PV DONE"}, block, report);
  EXPECT_DOUBLE_EQ(*report.winrate, 0.75);
}

TEST(EngineOutput, NonsenseValuesLeaveTheReportAlone) {
  PvBlock block;
  ThinkingReport report;
  // The first win rate is valid but comes before PV opens a block, so it must not leak into it.
  // Inside the block 1.5 lies above the range of a probability, and the depth and the cells are
  // not numbers. DONE then closes a block with nothing usable in it.
  feed({"INFO WINRATE 0.5", "INFO PV 0", "INFO WINRATE 1.5", "INFO DEPTH many", "INFO BESTLINE x,y",
        "INFO PV DONE"},
       block, report);
  EXPECT_FALSE(report.winrate.has_value());
  EXPECT_FALSE(report.depth.has_value());
  EXPECT_TRUE(report.line.empty());
}

}  // namespace
}  // namespace board
