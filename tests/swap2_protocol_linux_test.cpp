// SWAP2BOARD through the real engine: the three cases, the choice of side, bad blocks, a stop
// while it thinks, and the game that goes on from the manager's BOARD afterwards.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "driver/selfplay_game.h"
#include "protocol_session.h"

namespace {

using Cells = std::vector<std::pair<int, int>>;

// What a swap2 answer may be: SWAP, or one of the listed counts of stones.
struct Allowed {
  bool swap;
  std::vector<int> counts;
};

const Allowed OPENING = {false, {3}};
const Allowed AFTER_THREE = {true, {1, 2}};
const Allowed AFTER_FIVE = {true, {1}};

Allowed allowed_after(size_t stones) {
  return stones == 0 ? OPENING : stones == 3 ? AFTER_THREE : AFTER_FIVE;
}

std::string cell_text(const std::pair<int, int>& cell) {
  return std::to_string(cell.first) + "," + std::to_string(cell.second);
}

struct Swap2Session : ProtocolSession {
  // Sends the block and reads its answer; checks that it is one the stones allow, with free
  // cells on the board. The answer's cells are added to stones; swap tells a SWAP.
  // new_game: no game was started, the block starts the default one with its OK first.
  void ask(const std::string& keyword, Cells& stones, bool& swap, const char* done = "DONE",
           bool new_game = false) {
    ASSERT_TRUE(send_line(engine, keyword));
    for (const auto& cell : stones) ASSERT_TRUE(send_line(engine, cell_text(cell)));
    ASSERT_TRUE(send_line(engine, done));
    if (new_game) expect_answer("OK");
    const Allowed allowed = allowed_after(stones.size());
    std::string line;
    ASSERT_TRUE(read_answer(line)) << "no answer to " << stones.size() << " stones";
    Cells cells;
    ASSERT_TRUE(parse_swap2_answer(line, swap, cells)) << line;
    if (swap) {
      EXPECT_TRUE(allowed.swap) << line;
      return;
    }
    EXPECT_EQ(std::count(allowed.counts.begin(), allowed.counts.end(), cells.size()), 1) << line;
    for (const auto& cell : cells) {
      EXPECT_TRUE(cell.first >= 0 && cell.first < width && cell.second >= 0 && cell.second < height)
          << line;
      EXPECT_EQ(std::count(stones.begin(), stones.end(), cell), 0) << line;
      stones.push_back(cell);
    }
  }

  // The game after the answer that made stones: SWAP makes the engine black; otherwise it has
  // the colour of the last stone it placed (after the opening or the fourth and fifth stones the
  // opponent chose the other). When it is the opponent's turn, the opponent plays a free cell.
  // Then the manager's BOARD, black first: the engine answers a legal move and nothing else (an
  // error line would fail the move's check).
  void play_on(Cells stones, bool swap) {
    const int engine_colour = swap ? 0 : static_cast<int>((stones.size() - 1) % 2);
    for (int x = 0; x < width && static_cast<int>(stones.size() % 2) != engine_colour; ++x) {
      if (std::count(stones.begin(), stones.end(), std::make_pair(x, 0)) == 0) {
        stones.push_back({x, 0});
      }
    }
    occupied = {stones.begin(), stones.end()};
    ASSERT_TRUE(send_line(engine, "BOARD"));
    for (size_t i = 0; i < stones.size(); ++i) {
      const int who = static_cast<int>(i % 2) == engine_colour ? 1 : 2;
      ASSERT_TRUE(send_line(engine, cell_text(stones[i]) + "," + std::to_string(who)));
    }
    ASSERT_TRUE(send_line(engine, "DONE"));
    expect_answer(ANY_MOVE);
  }
};

struct AnswerCase {
  std::string name;
  std::string start;  // the START or RECTSTART line; empty: none, the engine's default game
  int width, height;
  int timeout_turn;
  Cells stones;
  // With no time to search every rating counts as even: the expected count then, else 0.
  int unsearched_count = 0;
};

// Each case answers a legal line, and a BOARD of the opening the answer makes is played on: the
// swap2 thinking left nothing behind that the position's stones would collide with.
TEST(EngineSwap2, EachCaseAnswersALegalLineAndTheGameGoesOnFromBoard) {
  const std::vector<AnswerCase> cases = {
      {"opening", "START 15", 15, 15, 400, {}},
      {"three stones", "START 15", 15, 15, 400, {{7, 7}, {8, 8}, {7, 9}}},
      {"five stones", "START 15", 15, 15, 400, {{7, 7}, {8, 8}, {7, 9}, {9, 9}, {3, 3}}},
      {"opening on the smallest board", "START 5", 5, 5, 400, {}},
      {"five stones on a rectangle",
       "RECTSTART 12,6",
       12,
       6,
       400,
       {{11, 5}, {0, 0}, {6, 3}, {5, 3}, {11, 0}}},
      {"opening without START", "", 20, 20, 400, {}},
      {"opening without time", "START 15", 15, 15, 0, {}, 3},
      {"three stones without time", "START 20", 20, 20, 0, {{10, 10}, {11, 11}, {10, 12}}, 2},
      {"five stones without time",
       "START 20",
       20,
       20,
       0,
       {{10, 10}, {11, 11}, {10, 12}, {9, 9}, {12, 10}},
       1},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Swap2Session session;
    ASSERT_TRUE(session.start());
    session.width = c.width;
    session.height = c.height;
    session.exchange("INFO timeout_turn " + std::to_string(c.timeout_turn), {});
    if (!c.start.empty()) session.exchange(c.start, {"OK"});
    Cells stones = c.stones;
    bool swap = false;
    // Without START the block starts the default game, as BOARD does.
    session.ask("SWAP2BOARD", stones, swap, "DONE", c.start.empty());
    if (HasFatalFailure()) return;
    if (c.unsearched_count > 0) {
      EXPECT_FALSE(swap);
      EXPECT_EQ(stones.size(), c.stones.size() + c.unsearched_count);
    }
    session.play_on(stones, swap);
    session.finish();
  }
}

// Where the search clearly prefers a side, the engine takes it: black with SWAP, white by
// playing on. The positions are lopsided beyond any search noise: black's stones together in the
// centre against white's in corners, or the other way round.
TEST(EngineSwap2, TakesTheSideItsSearchPrefers) {
  struct Case {
    std::string name;
    Cells stones;
    bool swap;
  };
  const std::vector<Case> cases = {
      {"three: black's two together", {{7, 7}, {0, 0}, {8, 7}}, true},
      {"three: black in corners", {{0, 0}, {7, 7}, {14, 14}}, false},
      {"five: black's open three", {{7, 7}, {0, 0}, {7, 8}, {14, 14}, {7, 9}}, true},
      {"five: white's two in the centre", {{0, 0}, {7, 7}, {14, 0}, {7, 8}, {0, 14}}, false},
  };
  Swap2Session session;
  ASSERT_TRUE(session.start());
  session.width = session.height = 15;
  session.exchange("INFO timeout_turn 600", {});
  session.exchange("START 15", {"OK"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cells stones = c.stones;
    bool swap = !c.swap;
    session.ask("swap2board", stones, swap, "done");
    if (HasFatalFailure()) return;
    EXPECT_EQ(swap, c.swap);
    if (!swap) {
      EXPECT_EQ(stones.size(), c.stones.size() + 1);
    }
  }
  session.finish();
}

// A bad block is read to its DONE and answered with one error line; the game before it stays,
// as PLAY on its stone shows, and a good block after it is answered.
TEST(EngineSwap2, BadBlocksGetOneErrorLineAndChangeNothing) {
  struct Case {
    std::vector<std::string> lines;
    std::string error;
  };
  const std::string count_error = "ERROR SWAP2BOARD takes 0, 3 or 5 stones, not ";
  const std::vector<Case> cases = {
      {{"7,7"}, count_error + "1"},
      {{"7,7", "8,8"}, count_error + "2"},
      {{"7,7", "8,8", "7,9", "9,9"}, count_error + "4"},
      {{"1,1", "2,2", "3,3", "4,4", "5,5", "6,6"}, count_error + "6"},
      {{"1,1", "2,2", "3,3", "4,4", "5,5", "6,6", "nonsense"}, count_error + "7"},
      {{"7,7", "8,8", "7,7"}, "ERROR SWAP2BOARD stone 3 [7,7] is on an occupied cell"},
      {{"7,7", "8,8", "9,9", "10,10", "8,8"},
       "ERROR SWAP2BOARD stone 5 [8,8] is on an occupied cell"},
      {{"15,3", "8,8", "7,9"}, "ERROR SWAP2BOARD stone 1 [15,3] is off the board"},
      {{"7,7", "3,-1", "7,9"}, "ERROR SWAP2BOARD stone 2 [3,-1] is off the board"},
      {{"7,7", "8,8", "99999999999,5"}, "ERROR SWAP2BOARD stone 3 [2147483647,5] is off the board"},
      {{"7;7", "8,8", "7,9"}, "ERROR SWAP2BOARD stone 1 is not x,y"},
      {{"7,7", "8,8,1", "7,9"}, "ERROR SWAP2BOARD stone 2 is not x,y"},
      {{"7,7", "8,", "7,9"}, "ERROR SWAP2BOARD stone 2 is not x,y"},
      {{"7,7", "8,8", ""}, "ERROR SWAP2BOARD stone 3 is not x,y"},
      {{"7,7", "8,8", "7,9 trailing"}, "ERROR SWAP2BOARD stone 3 is not x,y"},
      {{"\x01\x7f\xff", "8,8", "7,9"}, "ERROR SWAP2BOARD stone 1 is not x,y"},
      {{std::string(400, '7'), "8,8", "7,9"}, "ERROR SWAP2BOARD stone 1 is not x,y"},
      // Lines that look like commands belong to the block until its DONE.
      {{"7,7", "BEGIN", "ABOUT"}, "ERROR SWAP2BOARD stone 2 is not x,y"},
  };
  Swap2Session session;
  ASSERT_TRUE(session.start());
  session.width = session.height = 15;
  session.exchange("START 15", {"OK"});
  session.exchange("PLAY 0,0", {"0,0"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ASSERT_TRUE(send_line(session.engine, "SWAP2BOARD"));
    for (const std::string& line : c.lines) ASSERT_TRUE(send_line(session.engine, line));
    session.exchange("DONE", {c.error});
    session.exchange("PLAY 0,0", {"ERROR my move [0,0]", "0,0"});
  }
  Cells stones = {{7, 7}, {8, 8}, {7, 9}};
  bool swap = false;
  session.ask("SWAP2BOARD", stones, swap);
  session.finish();
}

// A command that arrives while the engine thinks over a swap2 answer ends the thinking: the
// answer comes at once, once, before the command's own answer. ABOUT is answered meanwhile.
TEST(EngineSwap2, ACommandStopsTheThinkingAndTheAnswerComesOnce) {
  Swap2Session session;
  ASSERT_TRUE(session.start());
  session.width = session.height = 15;
  // Left alone, each answer would take ten minutes.
  session.exchange("INFO timeout_turn 600000", {});
  session.exchange("INFO time_left 2147483647", {});
  session.exchange("START 15", {"OK"});
  ASSERT_TRUE(send_line(session.engine, "SWAP2BOARD"));
  ASSERT_TRUE(send_line(session.engine, "DONE"));
  session.exchange("ABOUT", {ABOUT_LINE});
  std::string line;
  bool swap;
  Cells cells;
  ASSERT_TRUE(send_line(session.engine, "YXSTOP"));
  ASSERT_TRUE(session.read_answer(line));
  ASSERT_TRUE(parse_swap2_answer(line, swap, cells)) << line;
  EXPECT_EQ(cells.size(), 3u) << line;

  Cells stones = {{7, 7}, {8, 8}, {7, 9}, {9, 9}, {3, 3}};
  ASSERT_TRUE(send_line(session.engine, "SWAP2BOARD"));
  for (const auto& stone : stones) ASSERT_TRUE(send_line(session.engine, cell_text(stone)));
  ASSERT_TRUE(send_line(session.engine, "DONE"));
  ASSERT_TRUE(send_line(session.engine, "START 15"));
  ASSERT_TRUE(session.read_answer(line));
  ASSERT_TRUE(parse_swap2_answer(line, swap, cells)) << line;
  EXPECT_TRUE(swap || cells.size() == 1) << line;
  session.expect_answer("OK");
  stones.insert(stones.end(), cells.begin(), cells.end());
  session.exchange("INFO timeout_turn 300", {});
  session.play_on(stones, swap);
  session.finish();
}

// Two engines settle a swap2 opening and play it out, as the self-play tool runs it: every answer
// of both is legal and the game ends with a five or on a full board (two equal players may draw).
TEST(EngineSwap2, TwoEnginesSettleTheOpeningAndPlayItOut) {
  TempFolder folder;
  const SelfPlayGame game = play_swap2_game(engine_path(), 15, 15,
                                            {"INFO timeout_turn 250", "INFO max_memory 100000000",
                                             "INFO folder " + engine_folder(folder.path)},
                                            20000);
  ASSERT_EQ(game.error, "");
  ASSERT_GE(game.swap2.answers.size(), 2u);
  EXPECT_GE(game.swap2.opener_colour, 0);
  EXPECT_TRUE(game.winner >= 0 || game.moves == 15 * 15)
      << "no five after " << game.moves << " moves, the board not full";
}

}  // namespace
