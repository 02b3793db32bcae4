// Each rule through the engine's protocol: positions where the freestyle answer is wrong under
// the rule, answered as the rule wants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/engine_output.h"
#include "manager/engine_process.h"
#include "protocol_session.h"
#include "rules/rules.h"
#include "rules_referee.h"
#include "types.h"

namespace {

struct Cell {
  int x, y;
};

// A board sent as one BOARD block (own stones first), the engine to move.
struct RulePosition {
  int size;
  std::vector<Cell> own, other;
};

struct Answer {
  int x = -1, y = -1;
  std::vector<std::string> messages;
  bool said(const std::string& message) const {
    for (const std::string& m : messages) {
      if (m == message) return true;
    }
    return false;
  }
};

Answer answer_under_rule(const RulePosition& position, int32_t rule) {
  Answer answer;
  TempFolder folder;  // a decided game's learning goes there
  EngineProcess engine;
  EXPECT_TRUE(start_engine(engine, engine_path()));
  send_line(engine, "INFO folder " + engine_folder(folder.path));
  send_line(engine, "INFO timeout_turn 500");
  send_line(engine, "INFO rule " + std::to_string(rule));
  send_line(engine, "START " + std::to_string(position.size));
  std::string block = "BOARD\n";
  for (const Cell& c : position.own)
    block += std::to_string(c.x) + "," + std::to_string(c.y) + ",1\n";
  for (const Cell& c : position.other)
    block += std::to_string(c.x) + "," + std::to_string(c.y) + ",2\n";
  send_line(engine, block + "DONE");
  std::string line;
  EXPECT_TRUE(read_line(engine, line));
  EXPECT_EQ(line, "OK");
  while (read_line(engine, line)) {
    if (parse_move_line(line, answer.x, answer.y)) break;
    answer.messages.push_back(line);
  }
  send_line(engine, "END");
  EXPECT_EQ(finish_engine(engine), 0);
  return answer;
}

// Stones of the engine at (5..8, 9) and (10, 9) with the opponent at (4, 9): (9, 9) makes six.
// The opponent's closed four (5..8, 12), closed by the engine at (4, 12), wins at (9, 12).
const RulePosition SIX_OR_BLOCK = {15,
                                   {{5, 9}, {6, 9}, {7, 9}, {8, 9}, {10, 9}, {4, 12}},
                                   {{4, 9}, {5, 12}, {6, 12}, {7, 12}, {8, 12}}};

// The engine's four (4..7, 9) between opponent stones at (3, 9) and (9, 9): (8, 9) makes a five
// blocked at both ends. The same closed four of the opponent wins at (9, 12).
const RulePosition BLOCKED_FIVE_OR_BLOCK = {15,
                                            {{4, 9}, {5, 9}, {6, 9}, {7, 9}, {4, 12}},
                                            {{3, 9}, {9, 9}, {5, 12}, {6, 12}, {7, 12}, {8, 12}}};

TEST(RulesProtocol, EachRuleAnswersWhereFreestyleWouldBeWrong) {
  struct Case {
    const char* name;
    RulePosition position;
    int32_t rule;
    Cell move;
    bool engine_wins;
  } cases[] = {
      {"freestyle takes the six", SIX_OR_BLOCK, 0, {9, 9}, true},
      {"exact five: the six is no win, the four must be blocked", SIX_OR_BLOCK, 1, {9, 12}, false},
      {"renju, the engine black: the six is forbidden", SIX_OR_BLOCK, 4, {9, 12}, false},
      {"renju sent as rule 2", SIX_OR_BLOCK, 2, {9, 12}, false},
      {"renju, the engine white: its six wins",
       {15,
        {{5, 9}, {6, 9}, {7, 9}, {8, 9}, {10, 9}},
        {{4, 9}, {0, 0}, {0, 14}, {14, 0}, {14, 14}, {12, 14}}},
       4,
       {9, 9},
       true},
      {"caro: the five blocked at both ends is no win", BLOCKED_FIVE_OR_BLOCK, 8, {9, 12}, false},
      {"the same five in freestyle", BLOCKED_FIVE_OR_BLOCK, 0, {8, 9}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = answer_under_rule(c.position, c.rule);
    EXPECT_EQ(answer.x, c.move.x);
    EXPECT_EQ(answer.y, c.move.y);
    EXPECT_EQ(answer.said("MESSAGE I win!"), c.engine_wins);
  }
}

// Black's double three at (7, 7) (twos crossing there); freestyle takes it, renju black does not
// play it nor any other forbidden point.
TEST(RulesProtocol, RenjuBlackNeverAnswersADoubleThree) {
  const RulePosition position = {
      15, {{7, 6}, {7, 8}, {6, 7}, {8, 7}}, {{2, 2}, {12, 2}, {2, 12}, {12, 12}}};
  const Answer freestyle = answer_under_rule(position, 0);
  EXPECT_EQ(freestyle.x, 7);
  EXPECT_EQ(freestyle.y, 7);
  const Answer answer = answer_under_rule(position, 4);
  const Geometry geometry = make_geometry(15, 15);
  CellValue board[MAX_CELLS] = {};
  for (const Cell& c : position.own) board[board_index(c.x, c.y)] = ENGINE_STONE;
  for (const Cell& c : position.other) board[board_index(c.x, c.y)] = OPPONENT_STONE;
  const GameRule renju = decode_rule(4, ENGINE_STONE);
  ASSERT_TRUE(referee::forbidden(board, geometry, board_index(7, 7), renju));
  ASSERT_GE(answer.x, 0);
  EXPECT_EQ(board[board_index(answer.x, answer.y)], EMPTY_CELL);
  EXPECT_FALSE(referee::forbidden(board, geometry, board_index(answer.x, answer.y), renju))
      << answer.x << "," << answer.y;
}

// A 6x6 board full but for (3, 0), where black's stone would make six: black still answers
// there, and says why.
TEST(RulesProtocol, RenjuBlackWithOnlyForbiddenCellsStillAnswers) {
  RulePosition position = {6, {}, {}};
  for (int x = 0; x < 6; ++x) {
    for (int y = 0; y < 6; ++y) {
      if (y == 0 && x == 3) continue;
      // Runs of at most two in every direction below the first row, which black fills.
      const bool own = y == 0 || (x / 2 + y) % 2 == 1;
      (own ? position.own : position.other).push_back({x, y});
    }
  }
  const Answer answer = answer_under_rule(position, 4);
  EXPECT_EQ(answer.x, 3);
  EXPECT_EQ(answer.y, 0);
  EXPECT_TRUE(answer.said("MESSAGE Every empty cell is forbidden for black"));
  EXPECT_FALSE(answer.said("MESSAGE I win!"));
}

}  // namespace
