// The protocol's parsers, as tables of lines and what they must yield.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/command.h"
#include "protocol/reply.h"
#include "types.h"

namespace {

// Feeds tables of text to the protocol's parsers and compares the value, the return and, where it
// matters, how far the reading got. The parser tests call the functions directly on local
// variables, so their rows don't affect each other. The InfoCommand tests go through the shared
// command buffer and dispatcher instead, then read the global settings, which the fixture restores
// after each test. The last test captures stdout to compare the wording of notices.
TEST(MatchKeyword, CaseInsensitivePrefixThenBlanksSkipped) {
  struct Case {
    const char* keyword;
    const char* text;
    const char* rest;  // nullptr: no match
  } cases[] = {
      {"turn", "TURN 10,10", "10,10"},
      {"turn", "turn 10,10", "10,10"},
      {"turn", "TuRn\t \v\f\r10,10", "10,10"},
      {"turn", "turn", ""},
      {"turn", "TURNIP 1", "IP 1"},  // a longer word that begins with the keyword
      {"turn", "tur", nullptr},
      {"turn", " turn 1,1", nullptr},  // the line must begin with the keyword
      {"turn", "", nullptr},
      {"start", "RECTSTART 5,5", nullptr},
      {"rectstart", "rectstart 20 , 15", "20 , 15"},
      {"info", "INFO folder  a b ", "folder  a b "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " / " + c.text);
    const char* rest = match_keyword(c.keyword, c.text);
    if (c.rest == nullptr) {
      EXPECT_EQ(rest, nullptr);
    } else {
      ASSERT_NE(rest, nullptr);
      EXPECT_STREQ(rest, c.rest);
    }
  }
}

TEST(ScanInteger, ReadsLikePercentDAndSaturates) {
  struct Case {
    const char* text;
    bool read;
    int32_t value;
    // Characters passed over, leading blanks and sign included: three blanks and "-7" make 5. A
    // failed read must leave the pointer where it was, so "- 5" expects 0 even though a sign was
    // seen.
    int consumed;
  } cases[] = {
      {"42", true, 42, 2},
      {"  \t-7,", true, -7, 5},
      {"+15 10", true, 15, 3},
      {"007", true, 7, 3},
      {"2147483647", true, INT32_MAX, 10},
      {"-2147483648", true, INT32_MIN, 11},
      {"2147483648", true, INT32_MAX, 10},
      {"-2147483649", true, INT32_MIN, 11},
      {"4294967302", true, INT32_MAX, 10},  // would wrap to 6 in 32 bits
      {"99999999999999999999999999999999", true, INT32_MAX, 32},
      {"-99999999999999999999999999999999", true, INT32_MIN, 33},
      {"", false, 0, 0},
      {"-", false, 0, 0},
      {"- 5", false, 0, 0},
      {",5", false, 0, 0},
      {"x1", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // scan_integer advances the pointer it is given, so it gets a copy; c.text stays at the start
    // for the subtraction below.
    const char* text = c.text;
    int32_t value = 0;
    EXPECT_EQ(scan_integer(text, value), c.read);
    if (c.read) {
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(text - c.text, c.consumed);
  }
  // The text form ends where its view does, not at the next non-digit behind it.
  std::string_view part = std::string_view("123,4").substr(0, 2);
  // The view holds "12" while the digit 3 still follows in memory. A scan that ran past the view's
  // end would yield 123.
  int32_t value = 0;
  EXPECT_TRUE(scan_integer(part, value));
  EXPECT_EQ(value, 12);
  EXPECT_TRUE(part.empty());
}

// Unlike scan_integer, this reader has no way to report failure: text without a leading number is
// simply 0, and anything after the digits is ignored.
TEST(InfoNumber, AtoiClampedToThirtyTwoBits) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"300", 300},
      {"-5", -5},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(info_number(c.text), c.value) << c.text;
}

// The readers of a cell, on a 20x15 board.
constexpr Geometry BOARD_20_BY_15{20, 15};

TEST(BoardParsers, CoordinatesMustParseAndLieOnTheBoard) {
  struct Case {
    const char* text;
    bool valid;
    // Defaults let refused rows leave the coordinates out; they are compared only when valid is
    // true.
    int x = 0, y = 0;
  } cases[] = {
      {"0,0", true, 0, 0},
      {"19,14", true, 19, 14},
      {" 3, 4", true, 3, 4},
      {"3,4 and more", true, 3, 4},
      {"20,0", false},
      {"0,15", false},
      {"-1,0", false},
      {"0,-1", false},
      {"3 ,4", false},  // no blank before the comma
      {"3;4", false},
      {"3,", false},
      {"3", false},
      {"", false},
      {"4294967299,4", false},  // 3 if the number wrapped at 32 bits
      {"3,4294967300", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects -7, so a parser that accepts a line without writing both coordinates fails
    // the comparison.
    int x = -7, y = -7;
    EXPECT_EQ(parse_coordinates(c.text, BOARD_20_BY_15, x, y), c.valid);
    if (c.valid) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    }
  }
}

// The third number doubles as the result: 0 means refused, and any other value, negative ones
// included, means that x and y were read. Blanks may precede a number but not a comma, so " 19, 0,
// 3" passes and "5 ,5,1" doesn't.
TEST(BoardParsers, BoardEntryWhoIsZeroUnlessThreeNumbersOnTheBoard) {
  struct Case {
    const char* text;
    int who;
    int x = 0, y = 0;
  } cases[] = {
      {"10,10,1", 1, 10, 10},
      {"0,14,2", 2, 0, 14},
      {" 19, 0, 3", 3, 19, 0},
      {"5,5,7", 7, 5, 5},  // any number is returned as read
      {"5,5,-4", -4, 5, 5},
      {"20,5,1", 0},
      {"5,15,1", 0},
      {"-1,5,1", 0},
      {"5,5", 0},
      {"5,5,", 0},
      {"5 ,5,1", 0},
      {"5,5 ,1", 0},
      {"done", 0},
      {"", 0},
      {"5,5,99999999999", INT32_MAX, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting who at -7 shows that a refused line really writes 0 rather than leaving the
    // variable alone.
    int x = -7, y = -7, who = -7;
    parse_board_entry(c.text, BOARD_20_BY_15, x, y, who);
    EXPECT_EQ(who, c.who);
    if (c.who != 0) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    }
  }
}

// INFO is carried out on the calling thread and never touches the game, so it can be run here.
class InfoCommand : public ::testing::Test {
 protected:
  // Every key back to its start value, whichever ones a test set: later tests in the same
  // process (the Windows run has one) must play freestyle with the usual limits.
  void TearDown() override {
    // Rebuilds the object in place, so its address stays the same and its members get their
    // initial values again. The destruction has to come first.
    std::destroy_at(&engine_settings);
    std::construct_at(&engine_settings);
    // The folder is reset through its own setter, separately from the rebuilt settings.
    set_learning_folder_value("");
  }
  static void run(const char* line) {
    // strncpy fills the rest of the range with zeros, so nothing of a longer earlier line remains.
    // It adds no terminator when the line fills the range, hence the explicit one below.
    std::strncpy(command_buffer, line, COMMAND_BUFFER_SIZE - 1);
    command_buffer[COMMAND_BUFFER_SIZE - 1] = '\0';
    dispatch_command();
  }
};

TEST_F(InfoCommand, StoresEachKeyAsReceived) {
  run("INFO max_memory 83886080");
  run("info TIMEOUT_MATCH 180000");
  run("INFO timeout_turn 5000");
  run("INFO time_left -20");
  run("INFO game_type 2");
  EXPECT_EQ(engine_settings.max_memory, 83886080);
  EXPECT_EQ(engine_settings.timeout_match, 180000);
  EXPECT_EQ(engine_settings.timeout_turn, 5000);
  EXPECT_EQ(engine_settings.time_left, -20);
  EXPECT_EQ(engine_settings.game_type, 2);
}

TEST_F(InfoCommand, NumbersOverflowToTheLimitsAndTextReadsAsZero) {
  run("INFO timeout_turn 99999999999999");
  EXPECT_EQ(engine_settings.timeout_turn, INT32_MAX);
  run("INFO time_left -99999999999999");
  EXPECT_EQ(engine_settings.time_left, INT32_MIN);
  run("INFO max_memory lots");
  EXPECT_EQ(engine_settings.max_memory, 0);
  // A key without a value is still carried out and stores 0.
  run("INFO timeout_match");
  EXPECT_EQ(engine_settings.timeout_match, 0);
}

TEST_F(InfoCommand, RuleKeepsItsTwoLowestBits) {
  struct Case {
    const char* line;
    bool exact_five, continuous;
  } cases[] = {
      {"INFO rule 0", false, false}, {"INFO rule 1", true, false},  {"INFO rule 2", false, true},
      {"INFO rule 3", true, true},   {"INFO rule 4", false, false}, {"INFO rule 7", true, true},
      {"INFO rule -1", true, true},
  };
  // Rows run on the settings left by the row before, so the order matters: rule 4 (binary 100)
  // after rule 3 (binary 11) shows that both flags are also cleared. Rule 7 (binary 111) sets
  // both, its third bit having no effect on them.
  for (const Case& c : cases) {
    run(c.line);
    EXPECT_EQ(engine_settings.rule_exact_five, c.exact_five) << c.line;
    EXPECT_EQ(engine_settings.rule_continuous, c.continuous) << c.line;
  }
}

TEST_F(InfoCommand, FolderKeepsTheRestOfTheLineAndUnknownKeysChangeNothing) {
  // Blanks between the key and the value are dropped, but those inside and at the end belong to
  // the folder.
  run("INFO folder   some dir/with blanks  ");
  EXPECT_EQ(learning_folder_value(), "some dir/with blanks  ");
  // Both keys are mere pieces of timeout_turn, its beginning and its end, and neither may match
  // it.
  run("INFO timeout 5");
  run("INFO turn 5");
  // 30000 is the start value, so this also relies on the teardown of earlier tests in the same
  // process.
  EXPECT_EQ(engine_settings.timeout_turn, 30000);
  EXPECT_EQ(learning_folder_value(), "some dir/with blanks  ");
}

// The notices of the layers below, each in the protocol's words: one whole line.
TEST(NoticeWording, EachKindIsOneProtocolLine) {
  const struct {
    Notice notice;
    const char* line;
  } cases[] = {
      {{.kind = NoticeKind::ENGINE_WINS}, "MESSAGE I win!\n"},
      {{.kind = NoticeKind::OPPONENT_WINS}, "MESSAGE You win!\n"},
      {{.kind = NoticeKind::ENGINE_CHANCE, .figure = 57}, "MESSAGE My chance to win: 57%\n"},
      {{.kind = NoticeKind::OPPONENT_CHANCE, .figure = 3}, "MESSAGE Your chance to win: 3%\n"},
      {{.kind = NoticeKind::LONG_THREAT_SEQUENCE, .figure = 40},
       "MESSAGE There are too many children: 40, threat number: 40\n"},
      {{.kind = NoticeKind::LEARNING_NOT_WRITTEN, .path = "a b/pbrain-lorvix/s7.dat"},
       "MESSAGE I cannot write a b/pbrain-lorvix/s7.dat!\n"},
      {{.kind = NoticeKind::NO_EMPTY_CELL, .figure = -1},
       "MESSAGE -1 coordinates didn't hit an empty field\n"},
  };
  // Capturing starts and ends within each row, because gtest allows one stdout capture at a time.
  // Comparing the entire output also catches a missing newline or extra text.
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    reply_notice(c.notice);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

}  // namespace
