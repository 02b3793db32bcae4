// Sessions as the analysis GUIs run them, through the real engine: their commands, their INFO
// keys and the thinking output they read while the engine thinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "protocol_session.h"

namespace {

constexpr const char* REALTIME_BEST = "MESSAGE REALTIME BEST ";

// A position that no book holds, so that the engine searches it.
const std::vector<std::string> SEARCHED_POSITION = {"0,0,1", "14,14,2", "7,3,2", "2,9,1"};

// One block of thinking lines for a reported move, as the GUIs read it.
struct PvBlock {
  int index = 0, count = 0, depth = 0;
  long long nodes = -1, total_nodes = -1, total_time = -1, speed = -1;
  double win_rate = -1;
  std::string eval;
  std::vector<std::pair<int, int>> line;
};

// Everything one think wrote: the best moves told while it ran, the blocks and the move.
struct Think {
  std::vector<std::string> best;
  std::vector<PvBlock> blocks;
  std::string move;
};

// "x,y x,y ..." into cells; false for anything else.
bool parse_line_of_cells(const std::string& text, std::vector<std::pair<int, int>>& cells) {
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    int x, y;
    if (!parse_move_line(text.substr(at, end - at), x, y)) return false;
    cells.push_back({x, y});
    at = end + 1;
  }
  return !cells.empty();
}

bool is_eval(const std::string& text) {
  int value, end = -1;
  if ((text.rfind("+M", 0) == 0 || text.rfind("-M", 0) == 0) &&
      std::sscanf(text.c_str() + 2, "%d%n", &value, &end) == 1) {
    return end == static_cast<int>(text.size()) - 2 && value > 0;
  }
  return std::sscanf(text.c_str(), "%d%n", &value, &end) == 1 &&
         end == static_cast<int>(text.size()) && value >= -1000 && value <= 1000;
}

struct GuiSession : ProtocolSession {
  bool free_cell(int x, int y) const {
    return x >= 0 && x < width && y >= 0 && y < height && !occupied.count({x, y});
  }

  // Reads one "INFO KEY value" line of a block; the value's text, or fails the test.
  std::string read_info(const char* key) {
    std::string line;
    EXPECT_TRUE(read_answer(line)) << "no line, expected INFO " << key;
    const std::string head = std::string("INFO ") + key + " ";
    EXPECT_EQ(line.rfind(head, 0), 0u) << "expected INFO " << key << ", read: " << line;
    return line.size() > head.size() ? line.substr(head.size()) : "";
  }

  long long read_number(const char* key) {
    const std::string value = read_info(key);
    long long number = -1;
    int end = -1;
    EXPECT_EQ(std::sscanf(value.c_str(), "%lld%n", &number, &end), 1) << key << " " << value;
    EXPECT_EQ(end, static_cast<int>(value.size())) << key << " " << value;
    return number;
  }

  // The rest of a block after its "INFO PV i" line, every value checked as a GUI reads it.
  PvBlock read_block(int index) {
    PvBlock block;
    block.index = index;
    block.count = static_cast<int>(read_number("NUMPV"));
    block.depth = static_cast<int>(read_number("DEPTH"));
    block.nodes = read_number("NODES");
    block.total_nodes = read_number("TOTALNODES");
    block.total_time = read_number("TOTALTIME");
    block.speed = read_number("SPEED");
    block.win_rate = std::atof(read_info("WINRATE").c_str());
    block.eval = read_info("EVAL");
    const std::string line = read_info("BESTLINE");
    std::string done;
    EXPECT_TRUE(read_answer(done));
    EXPECT_EQ(done, "INFO PV DONE");
    EXPECT_GE(block.count, index);
    EXPECT_GE(block.depth, 1);
    EXPECT_GE(block.nodes, 0);
    EXPECT_GE(block.total_nodes, block.nodes);
    EXPECT_GE(block.total_time, 0);
    EXPECT_GE(block.speed, 0);
    EXPECT_TRUE(block.win_rate >= 0.0 && block.win_rate <= 1.0) << block.win_rate;
    EXPECT_TRUE(is_eval(block.eval)) << block.eval;
    EXPECT_TRUE(parse_line_of_cells(line, block.line)) << line;
    EXPECT_EQ(static_cast<int>(block.line.size()), block.depth) << line;
    if (!block.line.empty()) {
      EXPECT_TRUE(free_cell(block.line[0].first, block.line[0].second)) << line;
    }
    return block;
  }

  // Reads the lines of one think up to its move, as a GUI would: the best move so far (a free
  // cell), blocks of INFO lines, other MESSAGE lines, then the move, a free cell.
  Think read_think() {
    Think think;
    std::string line;
    while (read_answer(line)) {
      int x, y, index;
      if (line.rfind(REALTIME_BEST, 0) == 0) {
        const std::string cell = line.substr(std::string(REALTIME_BEST).size());
        EXPECT_TRUE(parse_move_line(cell, x, y) && free_cell(x, y)) << line;
        think.best.push_back(cell);
      } else if (std::sscanf(line.c_str(), "INFO PV %d", &index) == 1) {
        EXPECT_EQ(line, "INFO PV " + std::to_string(index));
        think.blocks.push_back(read_block(index));
      } else if (parse_move_line(line, x, y)) {
        EXPECT_TRUE(free_cell(x, y)) << line;
        occupied.insert({x, y});
        think.move = line;
        return think;
      } else {
        EXPECT_EQ(line.rfind("MESSAGE ", 0), 0u) << "malformed line: " << line;
      }
      if (::testing::Test::HasFailure()) break;
    }
    ADD_FAILURE() << "the think ended without a move";
    return think;
  }

  void send_block(const std::string& command, const std::vector<std::string>& entries) {
    exchange(command, {});
    for (const std::string& entry : entries) exchange(entry, {});
    exchange("DONE", {});
  }
};

std::string cell_text(const std::pair<int, int>& cell) {
  return std::to_string(cell.first) + "," + std::to_string(cell.second);
}

// The last report of a think names its move: the best move told, and its block first.
void expect_report_of_the_move(const Think& think, int moves_reported) {
  ASSERT_FALSE(think.best.empty());
  EXPECT_EQ(think.best.back(), think.move);
  ASSERT_GE(think.blocks.size(), static_cast<size_t>(moves_reported));
  const PvBlock* last = &think.blocks[think.blocks.size() - moves_reported];
  for (int i = 0; i < moves_reported; ++i) {
    EXPECT_EQ(last[i].index, i + 1);
    EXPECT_EQ(last[i].count, moves_reported);
  }
  EXPECT_EQ(cell_text(last[0].line[0]), think.move);
  for (int i = 1; i < moves_reported; ++i) {
    EXPECT_NE(cell_text(last[i].line[0]), think.move);
  }
}

// The GTK board: show_detail 3 and YXSHOWINFO once, then before each think START 15 and the
// position, in a BOARD block to think or a YXBOARD block to only set it, and YXSTOP to cut a
// think short.
TEST(GuiSession, GtkBoard) {
  GuiSession session;
  ASSERT_TRUE(session.start());
  session.width = session.height = 15;
  session.exchange("INFO show_detail 3", {});
  session.exchange("YXSHOWINFO",
                   {"MESSAGE INFO MAX_THREAD_NUM 1", "MESSAGE INFO MAX_HASH_SIZE 2097151"});

  // A think that ends on its own: the best move is told at the end, and it is the move.
  session.exchange("START 15", {"OK"});
  session.exchange("INFO time_left 100000", {});
  session.send_block("BOARD", SEARCHED_POSITION);
  expect_report_of_the_move(session.read_think(), 1);

  // YXBOARD sets the position without an answer: the next line is ABOUT's.
  session.exchange("START 15", {"OK"});
  session.send_block("YXBOARD", {"7,7,1", "8,8,2"});
  session.exchange("ABOUT", {ABOUT_LINE});

  // A long think shows its best move while it runs, and YXSTOP ends it with the move.
  session.exchange("INFO timeout_turn 600000", {});
  session.exchange("INFO time_left 2147483647", {});
  session.exchange("START 15", {"OK"});
  session.send_block("BOARD", SEARCHED_POSITION);
  std::string line;
  ASSERT_TRUE(session.read_answer(line));
  ASSERT_EQ(line.rfind(REALTIME_BEST, 0), 0u) << line;  // told while thinking
  ASSERT_TRUE(session.read_answer(line));
  ASSERT_EQ(line, "INFO PV 1");
  session.read_block(1);
  session.exchange("YXSTOP", {});
  expect_report_of_the_move(session.read_think(), 1);
  session.exchange("YXSHOWFORBID", {"FORBID ."});
  session.exchange("YXSTOP", {});  // nothing to stop: no answer
  session.exchange("ABOUT", {ABOUT_LINE});

  // Renju: black is the side with more stones (here the opponent, 2); its overline point 4,2
  // and its double four at 10,10 are forbidden, white's cells never are.
  session.exchange("INFO rule 4", {});
  session.exchange("START 15", {"OK"});
  session.send_block("YXBOARD",
                     {"1,2,2",  "2,2,2",  "3,2,2",   "5,2,2",   "6,2,2",   "10,7,2", "10,8,2",
                      "10,9,2", "7,10,2", "8,10,2",  "9,10,2",  "14,0,1",  "14,2,1", "14,4,1",
                      "14,6,1", "14,8,1", "14,10,1", "14,12,1", "12,14,1", "0,14,1", "3,14,1"});
  session.exchange("YXSHOWFORBID", {"FORBID 04021010."});
  session.exchange("INFO rule 0", {});
  session.exchange("YXSHOWFORBID", {"FORBID ."});
  session.finish();
}

// The web calculator: upper-case INFO keys, START, the one-line YXBOARD, then YXNBEST 2, its
// think capped by MAX_NODE (the turn's time alone would last a minute), and YXSTOP.
TEST(GuiSession, WebCalculator) {
  GuiSession session;
  ASSERT_TRUE(session.start());
  session.width = session.height = 15;
  for (const char* line :
       {"INFO HASH_SIZE 65536", "INFO RULE 0", "INFO THREAD_NUM 1", "INFO CAUTION_FACTOR 1",
        "INFO TIMEOUT_TURN 60000", "INFO TIME_LEFT 2147483647", "INFO MAX_NODE 3000",
        "INFO PONDERING 0", "INFO MAX_DEPTH 100", "INFO SHOW_DETAIL 3"}) {
    session.exchange(line, {});
  }
  session.exchange("START 15", {"OK"});
  session.exchange("YXBOARD 0,0,1 14,14,2 7,3,2 2,9,1 DONE", {});
  for (const auto& cell : std::vector<std::pair<int, int>>{{0, 0}, {14, 14}, {7, 3}, {2, 9}}) {
    session.occupied.insert(cell);
  }
  session.exchange("YXNBEST 2", {});
  expect_report_of_the_move(session.read_think(), 2);
  session.exchange("YXSTOP", {});
  session.exchange("ABOUT", {ABOUT_LINE});
  session.finish();
}

// Bad one-line blocks end with the error line and change nothing after it; other YX commands
// stay unknown.
TEST(GuiSession, OneLineBlocksAndUnknownCommands) {
  GuiSession session;
  ASSERT_TRUE(session.start());
  session.exchange("START 15", {"OK"});
  session.exchange("YXBOARD 7,7,1 nonsense 8,8,2 DONE",
                   {"ERROR x,y,who or DONE expected after YXBOARD"});
  session.exchange("YXBOARD 9,9,2", {"ERROR x,y,who or DONE expected after YXBOARD"});
  session.exchange("yxboard 7,7,1 DONE", {"ERROR my move [7,7]"});
  session.exchange("YXFOO", {"UNKNOWN command"});
  // 7,7 and 9,9 hold stones, 8,8 does not: TAKEBACK tells.
  session.exchange("TAKEBACK 8,8", {"ERROR bad coordinates"});
  session.exchange("TAKEBACK 9,9", {"OK"});
  session.exchange("TAKEBACK 7,7", {"OK"});
  session.finish();
}

}  // namespace
