// The protocol under load: lines from both threads at once, and random input of every kind.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "protocol_session.h"
#include "types.h"

namespace {

// Every line the engine may write, whatever it was sent.
bool is_protocol_line(const std::string& line) {
  static const std::set<std::string> fixed = {
      "OK",
      "UNKNOWN command",
      "ERROR bad coordinates",
      "ERROR size of the board",
      "ERROR bad RECTSTART parameters",
      "ERROR x,y,who or DONE expected after BOARD",
  };
  int x, y;
  bool stone_error = false;
  for (const char* prefix :
       {"ERROR my move [", "ERROR opponents's move [", "ERROR winning move ["}) {
    size_t length = std::strlen(prefix);
    stone_error =
        stone_error || (line.compare(0, length, prefix) == 0 && line.back() == ']' &&
                        parse_move_line(line.substr(length, line.size() - length - 1), x, y));
  }
  return fixed.count(line) || stone_error || line.rfind("MESSAGE ", 0) == 0 ||
         parse_move_line(line, x, y) || is_about_line(line);
}

// One of the engine's notices, whole: nothing missing, nothing of another line inside.
bool is_whole_message(const std::string& line) {
  if (line == "MESSAGE I win!" || line == "MESSAGE You win!") return true;
  for (const char* form :
       {"MESSAGE My chance to win: %d%%%n", "MESSAGE Your chance to win: %d%%%n"}) {
    int value = 0, end = -1;
    std::sscanf(line.c_str(), form, &value, &end);
    if (end == static_cast<int>(line.size())) return true;
  }
  int children = 0, threats = 0, end = -1;
  std::sscanf(line.c_str(), "MESSAGE There are too many children: %d, threat number: %d%n",
              &children, &threats, &end);
  return end == static_cast<int>(line.size());
}

// While the worker thinks and writes its moves, the main thread answers a flood of ABOUT lines
// and takes INFO lines. Every line must arrive whole, and every turn must still be answered.
TEST(EngineStress, LinesOfBothThreadsStayWhole) {
  ProtocolSession session;
  ASSERT_TRUE(session.start());
  // Short turns, so that many of them end on their own in the middle of the flood.
  session.exchange("INFO timeout_turn 100", {});
  session.exchange("START 20", {"OK"});
  std::string flood;
  int about_count = 0;
  int begin_count = 0;
  for (int i = 0; i < 20000; ++i) {
    if (i % 1000 == 0) {
      flood += "BEGIN\n";
      ++begin_count;
    } else if (i % 2 == 0) {
      flood += "ABOUT\n";
      ++about_count;
    } else {
      static const char* const info_lines[] = {"INFO max_memory %d", "INFO game_type %d",
                                               "INFO rule %d", "INFO timeout_turn 100"};
      char line[64];
      std::snprintf(line, sizeof line, info_lines[i / 2 % 4], i);
      flood += line;
      flood += '\n';
    }
  }
  ASSERT_TRUE(send_text(session.engine, flood));
  ASSERT_TRUE(send_line(session.engine, "END"));
  std::vector<std::string> lines;
  ASSERT_EQ(finish_engine(session.engine, &lines), 0);
  EXPECT_EQ(session.engine.error_output, "");

  int abouts = 0;
  std::set<std::pair<int, int>> moves;
  for (const std::string& line : lines) {
    int x, y;
    if (is_about_line(line)) {
      ++abouts;
    } else if (parse_move_line(line, x, y)) {
      EXPECT_TRUE(x >= 0 && x < 20 && y >= 0 && y < 20) << line;
      EXPECT_TRUE(moves.insert({x, y}).second) << "cell played twice: " << line;
    } else if (!is_whole_message(line)) {
      ADD_FAILURE() << "broken or unexpected line: " << line;
    }
  }
  EXPECT_EQ(abouts, about_count);
  EXPECT_EQ(static_cast<int>(moves.size()), begin_count);
}

// Random input: a number drawn from the values that matter at the edges of the parsers.
std::string random_number() {
  static const char* const edges[] = {"-1",         "0",           "4",           "5",
                                      "19",         "20",          "21",          "2147483647",
                                      "2147483648", "-2147483649", "99999999999", "4294967301"};
  if (next_random(2) == 0) return edges[next_random(sizeof edges / sizeof edges[0])];
  return std::to_string(static_cast<int>(next_random(26)) - 2);
}

std::string random_case(std::string word) {
  for (char& c : word) {
    if (next_random(2)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return word;
}

// A line that is a command, a BOARD entry or raw bytes. Never END (the input would stop being
// read), never ABOUT (its answer marks the end of the run), never an INFO that could make a turn
// long or move the learning folder.
std::string random_line() {
  static const char* const commands[] = {"start", "rectstart", "restart",  "turn", "play",
                                         "begin", "board",     "takeback", "done", "info"};
  static const char* const separators[] = {",", " ", " ,", ", ", "", ";"};
  static const char* const info_keys[] = {"max_memory", "game_type", "rule", "bogus", ""};
  std::string line;
  switch (next_random(4)) {
    case 0:  // raw bytes, NUL included, up to past the line limit
      do {
        line.clear();
        int length = static_cast<int>(next_random(320));
        for (int i = 0; i < length; ++i) {
          char c = static_cast<char>(next_random(256));
          line += c == '\n' ? '\r' : c;
        }
        // Bytes that spell END, ABOUT or INFO by chance would break the rules above.
      } while (starts_with_word(line, "end") || starts_with_word(line, "about") ||
               starts_with_word(line, "info"));
      break;
    case 1:  // a BOARD entry, or something close to one
      line = random_number() + "," + random_number() + "," + std::to_string(next_random(5));
      break;
    default: {
      std::string command = commands[next_random(sizeof commands / sizeof commands[0])];
      line = random_case(command);
      if (command == "info") {
        if (next_random(4) == 0) {
          line += " timeout_turn " + std::to_string(next_random(100));
        } else {
          line += std::string(" ") + info_keys[next_random(5)] + " " + random_number();
        }
        break;
      }
      int numbers = static_cast<int>(next_random(4));
      for (int i = 0; i < numbers; ++i) {
        line += i == 0 ? " " : separators[next_random(6)];
        line += random_number();
      }
      break;
    }
  }
  return line;
}

class EngineGarbage : public ::testing::TestWithParam<uint32_t> {};

TEST_P(EngineGarbage, EngineKeepsAnsweringAndExitsCleanly) {
  seed_random(GetParam());
  std::string input;
  for (int i = 0; i < 3000; ++i) input += random_line() + "\n";
  ProtocolSession session;
  ASSERT_TRUE(session.start());
  session.exchange("INFO timeout_turn 50", {});
  ASSERT_TRUE(send_text(session.engine, input));
  // DONE closes a BOARD block that the garbage may have left open.
  ASSERT_TRUE(send_text(session.engine, "DONE\nABOUT\nEND\n"));
  std::vector<std::string> lines;
  ASSERT_EQ(finish_engine(session.engine, &lines), 0);
  EXPECT_EQ(session.engine.error_output, "");

  size_t about_at = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(is_protocol_line(lines[i])) << "line " << i << ": " << lines[i];
    if (is_about_line(lines[i])) {
      EXPECT_EQ(about_at, lines.size()) << "more than one ABOUT answer";
      about_at = i;
    }
  }
  ASSERT_LT(about_at, lines.size()) << "ABOUT was not answered";
  // After ABOUT only END's stopped turn may still answer.
  for (size_t i = about_at + 1; i < lines.size(); ++i) {
    int x, y;
    EXPECT_TRUE(parse_move_line(lines[i], x, y) || lines[i].rfind("MESSAGE ", 0) == 0 ||
                lines[i].rfind("ERROR my move", 0) == 0)
        << lines[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, EngineGarbage, ::testing::Values(1u, 2u, 3u));

}  // namespace
