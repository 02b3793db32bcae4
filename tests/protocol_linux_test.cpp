// The protocol as a manager sees it: the real engine driven through pipes.
#include <string>
#include <vector>

#include "protocol_session.h"

namespace {

// One line to send and the lines due in return, in order. An empty list stands for a line that
// gets no answer at that step, such as INFO or an accepted BOARD entry.
struct Exchange {
  std::string send;
  std::vector<std::string> answers;
};

// A whole conversation with one engine process. The steps share its game, so a stone from an early
// step still occupies its cell later. The width and height only inform the session; the engine
// learns its size from the START or RECTSTART step, so the two must be kept in agreement where a
// case needs them.
struct ProtocolCase {
  std::string name;
  std::vector<Exchange> steps;
  int width = 20;
  int height = 20;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure output
// instead of a dump of its contents.
void PrintTo(const ProtocolCase& protocol_case, std::ostream* out) {
  *out << protocol_case.name;
}

const std::string BAD_COORDINATES = "ERROR bad coordinates";
const std::string BAD_SIZE = "ERROR size of the board";
const std::string BAD_RECTSTART = "ERROR bad RECTSTART parameters";
const std::string BOARD_ERROR = "ERROR x,y,who or DONE expected after BOARD";

// "PLAY 3," then blanks so that "4" is the 255th character, "5" the 256th, then more text
// (a line of its own if the tail were not dropped) up to 300 characters.
std::string over_long_play_line() {
  // The prefix has 7 characters, so 247 blanks bring the line to 254. Keeping one character fewer
  // would leave no y at all, and keeping one more would read 45, which is off the board; both
  // would answer an error instead of 3,4.
  std::string line = "PLAY 3,";
  line.append(254 - line.size(), ' ');
  line += "45ABOUT";
  line.append(300 - line.size(), ' ');
  return line;
}

// A line of exactly 255 characters whose last character matters.
std::string longest_play_line() {
  // Again 7 characters and 247 blanks, which puts the 6 at position 255. A limit one lower would
  // cut it off and turn the answer into a coordinate error.
  std::string line = "PLAY 5,";
  line.append(254 - line.size(), ' ');
  return line + "6";
}

// Builds the fixed conversations first, then adds one for each way to end a BOARD block. ANY_MOVE
// stands where the search picks the cell. A case that opens without START expects an extra OK from
// the first command that needs a game: a first RESTART therefore answers OK twice, once for the
// new game and once for itself, while INFO and ABOUT create none.
std::vector<ProtocolCase> protocol_cases() {
  // In the cases that interrupt a search, DONE lists no answer although a move is due: waiting for
  // it there would let the search finish first. The next step is sent while the engine thinks,
  // within the 3000 limit, and lists the delayed move before its own answer, so TURN 0,0 expects
  // two moves. A PLAY on an occupied cell answers its ERROR line and then still the move, which
  // lets later steps use PLAY to test whether a stone is there.
  std::vector<ProtocolCase> cases = {
      {"KeywordsIgnoreCaseAndMatchPrefixes",
       {{"turn 10,10", {"OK", ANY_MOVE}},
        {"Play 3,3", {"3,3"}},
        {"play4,4", {"4,4"}},
        {"PLAYED 5,5", {BAD_COORDINATES}},
        {"aBoUt", {ABOUT_LINE}},
        {"Aboutness", {ABOUT_LINE}},
        {" ABOUT", {"UNKNOWN command"}},
        {"information timeout_turn 99999", {}},
        {"beginner", {ANY_MOVE}}}},
      {"CarriageReturnLineFeedReadsLikeLineFeed",
       {{"START 20\r", {"OK"}},
        {"BOARD\r", {}},
        {"10,10,1\r", {}},
        {"11,11,2\r", {}},
        {"DONE\r", {ANY_MOVE}},
        {"PLAY 11,11\r", {"ERROR my move [11,11]", "11,11"}},
        {"about\r", {ABOUT_LINE}}}},
      {"CoordinatesOnEachSideOfASquareBoard",
       {{"START 20", {"OK"}},
        {"TURN 20,5", {BAD_COORDINATES}},
        {"TURN -1,5", {BAD_COORDINATES}},
        {"TURN 5,20", {BAD_COORDINATES}},
        {"TURN 5,-1", {BAD_COORDINATES}},
        {"TURN 19,19", {ANY_MOVE}},
        {"TURN 0,0", {ANY_MOVE}},
        {"PLAY 19,0", {"19,0"}},
        {"PLAY 0,19", {"0,19"}}}},
      {"CoordinatesOnEachSideOfARectangularBoard",
       {{"RECTSTART 10,7", {"OK"}},
        {"PLAY 10,0", {BAD_COORDINATES}},
        {"PLAY 0,7", {BAD_COORDINATES}},
        {"PLAY -1,0", {BAD_COORDINATES}},
        {"PLAY 0,-1", {BAD_COORDINATES}},
        {"PLAY 9,6", {"9,6"}},
        {"TAKEBACK 9,7", {BAD_COORDINATES}},
        {"TAKEBACK 9,6", {"OK"}}},
       10,
       7},
      {"CoordinateSyntax",
       {{"START 20", {"OK"}},
        {"TURN 5", {BAD_COORDINATES}},
        {"TURN 5 ,5", {BAD_COORDINATES}},
        {"TURN 4,x", {BAD_COORDINATES}},
        {"TURN", {BAD_COORDINATES}},
        {"TURN 99999999999,5", {BAD_COORDINATES}},
        {"TURN 4294967302,6", {BAD_COORDINATES}},  // 6 if the number wrapped at 32 bits
        {"TURN  5,\t5 trailing text", {ANY_MOVE}},
        {"PLAY +7,-0", {"7,0"}}}},
      {"StartSizes",
       {{"START 15", {"OK"}},
        {"PLAY 14,14", {"14,14"}},
        {"PLAY 15,0", {BAD_COORDINATES}},
        {"START 15 10", {"OK"}},
        {"PLAY 14,9", {"14,9"}},
        {"PLAY 0,10", {BAD_COORDINATES}},
        {"START 21", {BAD_SIZE}},
        {"START 4", {BAD_SIZE}},
        {"START 20 4", {BAD_SIZE}},
        {"START 99999999999", {BAD_SIZE}},
        {"START 4294967311", {BAD_SIZE}},  // 15 if the number wrapped at 32 bits
        // The refused sizes left the 15x10 game and its stone alone.
        {"PLAY 14,9", {"ERROR my move [14,9]", "14,9"}},
        {"PLAY 0,10", {BAD_COORDINATES}},
        {"START", {"OK"}},
        {"PLAY 14,9", {"14,9"}},
        {"PLAY 0,10", {BAD_COORDINATES}},
        {"START 5", {"OK"}},
        {"PLAY 4,4", {"4,4"}},
        {"PLAY 5,0", {BAD_COORDINATES}},
        {"START 20", {"OK"}},
        {"PLAY 19,19", {"19,19"}}}},
      {"RectstartVariants",
       {{"RECTSTART 20,15", {"OK"}},
        {"PLAY 19,14", {"19,14"}},
        {"PLAY 0,15", {BAD_COORDINATES}},
        {"RECTSTART 20 ,15", {"OK"}},
        {"PLAY 19,14", {"19,14"}},
        {"RECTSTART 20 , 15", {"OK"}},
        {"RECTSTART 20", {BAD_RECTSTART}},
        {"RECTSTART 20 15", {BAD_RECTSTART}},
        {"RECTSTART ,15", {BAD_RECTSTART}},
        {"RECTSTART", {BAD_RECTSTART}},
        {"RECTSTART 4,10", {BAD_SIZE}},
        {"RECTSTART 10,21", {BAD_SIZE}},
        // Nothing above touched the 20x15 game.
        {"PLAY 19,14", {"19,14"}},
        {"PLAY 19,14", {"ERROR my move [19,14]", "19,14"}},
        {"PLAY 0,15", {BAD_COORDINATES}}},
       20,
       15},
      {"BadRectstartAsFirstCommandStartsNoGame",
       {{"RECTSTART 20", {BAD_RECTSTART}}, {"PLAY 19,19", {"OK", "19,19"}}}},
      {"BoardEntriesAreCheckedAndAddToThePosition",
       {{"START 20", {"OK"}},
        {"PLAY 0,0", {"0,0"}},
        {"BOARD", {}},
        {"0,0,2", {"ERROR opponents's move [0,0]"}},
        {"12,12,3", {}},
        {"12,12,3", {"ERROR winning move [12,12]"}},
        {"12,12,1", {"ERROR my move [12,12]"}},
        {"13,13,2", {}},
        {"DONE", {ANY_MOVE}},
        {"TAKEBACK 12,12", {"OK"}},
        {"TAKEBACK 12,12", {BAD_COORDINATES}},
        {"TAKEBACK 0,0", {"OK"}},
        {"TAKEBACK 13,13", {"OK"}}}},
      {"UnknownLines",
       {{"", {"UNKNOWN command"}},
        {"HELLO", {"UNKNOWN command"}},
        {"TAKE 1,1", {"UNKNOWN command"}},
        {"RECT 5,5", {"UNKNOWN command"}},
        {"INFO nosuchkey 5", {}},
        {"INFO", {}},
        {"ABOUT", {ABOUT_LINE}}}},
      {"FirstTurnCreatesTheDefaultGame",
       {{"TURN 10,10", {"OK", ANY_MOVE}},
        {"PLAY 19,19", {"19,19"}},
        {"PLAY 20,0", {BAD_COORDINATES}}}},
      {"FirstRestartCreatesTheDefaultGameThenRestarts",
       {{"RESTART", {"OK", "OK"}},
        {"PLAY 19,19", {"19,19"}},
        {"RESTART", {"OK"}},
        {"PLAY 19,19", {"19,19"}}}},
      {"FirstBeginAnswersTheCentre", {{"BEGIN", {"OK", "10,10"}}}},
      {"BeginOnAnEmptyBoardAnswersTheCentre",
       {{"START 20", {"OK"}}, {"BEGIN", {"10,10"}}, {"RESTART", {"OK"}}, {"BEGIN", {"10,10"}}}},
      {"FirstBoardCreatesTheDefaultGame", {{"BOARD", {"OK"}}, {"1,1,1", {}}, {"DONE", {ANY_MOVE}}}},
      {"PlayOnAnOccupiedCell",
       {{"PLAY 3,3", {"OK", "3,3"}},
        {"PLAY 3,3", {"ERROR my move [3,3]", "3,3"}},
        {"TURN 3,3", {"ERROR opponents's move [3,3]", ANY_MOVE}}}},
      {"Takeback",
       {{"TAKEBACK 4,4", {"OK", BAD_COORDINATES}},
        {"PLAY 4,4", {"4,4"}},
        {"TAKEBACK 4,4", {"OK"}},
        {"TAKEBACK 4,4", {BAD_COORDINATES}},
        {"PLAY 4,4", {"4,4"}},
        {"TAKEBACK 20,0", {BAD_COORDINATES}},
        {"TAKEBACK 4", {BAD_COORDINATES}}}},
      {"OverLongLinesKeep255Characters",
       {{"START 20", {"OK"}},
        {over_long_play_line(), {"3,4"}},
        {longest_play_line(), {"5,6"}},
        {std::string(1000, 'x'), {"UNKNOWN command"}},
        {"PLAY 7,7", {"7,7"}}}},
      {"TurnWhileThinkingAnswersBothTurns",
       {{"INFO timeout_turn 3000", {}},
        {"BOARD", {"OK"}},
        {"9,9,1", {}},
        {"10,10,2", {}},
        {"9,10,1", {}},
        {"DONE", {}},
        {"TURN 0,0", {ANY_MOVE, ANY_MOVE}}}},
      {"BeginWhileThinkingAnswersBothTurns",
       {{"INFO timeout_turn 3000", {}},
        {"BOARD", {"OK"}},
        {"9,9,1", {}},
        {"10,10,2", {}},
        {"9,10,2", {}},
        {"DONE", {}},
        {"BEGIN", {ANY_MOVE, ANY_MOVE}}}},
      {"InvalidTurnStopsThinkingAndStartsNone",
       {{"INFO timeout_turn 3000", {}},
        {"BOARD", {"OK"}},
        {"9,9,1", {}},
        {"10,10,2", {}},
        {"9,10,2", {}},
        {"DONE", {}},
        {"TURN 20,20", {ANY_MOVE, BAD_COORDINATES}}}},
      {"EndWhileThinkingStillWritesTheMove",
       {{"INFO timeout_turn 3000", {}},
        {"BOARD", {"OK"}},
        {"9,9,1", {}},
        {"10,10,2", {}},
        {"9,10,2", {}},
        {"DONE", {}},
        {"END", {ANY_MOVE}}}},
  };

  // Every way a BOARD block can end, after the same two entries.
  struct BoardEnding {
    // Appended to a common prefix to form the test's name, so it must be unique and hold only
    // letters and digits.
    std::string name;
    std::string line;
    // Whether BOARD_ERROR comes before the move; the block ends and the engine moves in both
    // cases.
    bool error;
  };
  const std::vector<BoardEnding> endings = {
      {"Done", "DONE", false},          {"DoneMixedCase", "Done", false},
      {"DoneLowerCase", "done", false}, {"WhoOutOfRange", "10,10,5", true},
      {"WhoZero", "5,5,0", true},       {"Text", "abc", true},
      {"OffTheBoard", "25,3,1", true},  {"DoneWithBlank", "done ", true},
      {"EmptyLine", "", true},          {"TwoNumbers", "5,5", true},
  };
  for (const BoardEnding& ending : endings) {
    std::vector<std::string> answers;
    // Order matters here: the error line is written before the move that ends the block.
    if (ending.error) answers.push_back(BOARD_ERROR);
    answers.push_back(ANY_MOVE);
    cases.push_back({"BoardEndedBy" + ending.name,
                     {{"START 20", {"OK"}},
                      {"BOARD", {}},
                      {"10,10,1", {}},
                      {"11,11,2", {}},
                      {ending.line, answers},
                      // The ending line was consumed by the block, and both stones were placed.
                      {"PLAY 10,10", {"ERROR my move [10,10]", "10,10"}},
                      {"PLAY 11,11", {"ERROR my move [11,11]", "11,11"}}}});
  }
  return cases;
}

// Holds no state of its own; the conversation lives in the session inside the test body, so cases
// cannot affect each other.
class EngineProtocolTable : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(EngineProtocolTable, AnswersAsExpected) {
  const ProtocolCase& protocol_case = GetParam();
  ProtocolSession session;
  // Set before the engine starts, so that the first answer is already read with the case's size.
  session.width = protocol_case.width;
  session.height = protocol_case.height;
  ASSERT_TRUE(session.start());
  for (const Exchange& step : protocol_case.steps) {
    session.exchange(step.send, step.answers);
    // A fatal assertion inside exchange returns only from exchange. Without this check the loop
    // would go on and match later steps against answers that no longer line up.
    if (HasFatalFailure()) return;
  }
  session.finish();
}

// Names each test after its case instead of its index. GoogleTest accepts only letters, digits and
// underscores here and refuses duplicates, so new cases need fitting names.
INSTANTIATE_TEST_SUITE_P(Cases, EngineProtocolTable, ::testing::ValuesIn(protocol_cases()),
                         [](const auto& info) { return info.param.name; });

// RECTSTART without two numbers stops nothing: its error and the running turn's move both
// arrive, in either order.
TEST(EngineProtocol, BadRectstartWhileThinkingLeavesTheTurnRunning) {
  ProtocolSession session;
  ASSERT_TRUE(session.start());
  session.exchange("INFO timeout_turn 1000", {});
  session.exchange("BOARD", {"OK"});
  session.exchange("9,9,1", {});
  session.exchange("10,10,2", {});
  session.exchange("9,10,2", {});
  // Expects nothing yet, so that the next command goes out while the search is still running.
  session.exchange("DONE", {});
  // Sent without exchange, which takes its answers as an ordered list, whereas here the order is
  // open.
  ASSERT_TRUE(send_line(session.engine, "RECTSTART 5"));
  std::string first, second;
  ASSERT_TRUE(session.read_answer(first));
  ASSERT_TRUE(session.read_answer(second));
  int x, y;
  // The first line decides which order occurred; the other line must then be the missing one of
  // the pair, so two errors or two moves fail.
  if (first == BAD_RECTSTART) {
    EXPECT_TRUE(parse_move_line(second, x, y)) << second;
  } else {
    EXPECT_TRUE(parse_move_line(first, x, y)) << first;
    EXPECT_EQ(second, BAD_RECTSTART);
  }
  session.finish();
}

// End of input ends the engine with status 0 whatever it was doing; a last line without its
// newline is not carried out.
TEST(EngineProtocol, EndOfInputExitsWithStatusZero) {
  struct InputEnd {
    const char* name;
    // Raw text with its own newlines, sent as it stands, so that the last line can lack one.
    std::string input;
    std::vector<std::string> answers;  // every line before the end, ANY_MOVE optional at the end
  };
  // The lone OK comes from START, or in the thinking case from BOARD, which creates the default
  // game. ABOUT without its newline must add no line, and a block that never reaches DONE must
  // bring no move.
  const std::vector<InputEnd> input_ends = {
      {"Idle", "START 20\n", {"OK"}},
      {"NoInputAtAll", "", {}},
      {"UnterminatedLastLine", "START 20\nABOUT", {"OK"}},
      {"InsideABoardBlock", "START 20\nBOARD\n3,3,1\n", {"OK"}},
      {"WhileThinking", "INFO timeout_turn 3000\nBOARD\n9,9,1\n10,10,2\n9,10,2\nDONE\n", {"OK"}},
  };
  for (const InputEnd& input_end : input_ends) {
    SCOPED_TRACE(input_end.name);
    // End of input finishes the process, so each input needs an engine of its own.
    ProtocolSession session;
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(send_text(session.engine, input_end.input));
    std::vector<std::string> lines;
    // Nothing was read before this, so the lines collected here are all the engine wrote, START's
    // OK included.
    EXPECT_EQ(finish_engine(session.engine, &lines), 0);
    EXPECT_EQ(session.engine.error_output, "");
    // A turn cut off by the end of input may or may not have written its move.
    int x, y;
    // Drops exactly one surplus line, and only if it is a move: OK and 9,8 against an expected OK
    // shrinks to OK. Two surplus lines, or one of another kind, stay and fail the comparison. The
    // size test comes first and also ensures that back() is never called on an empty list.
    if (lines.size() == input_end.answers.size() + 1 && parse_move_line(lines.back(), x, y)) {
      lines.pop_back();
    }
    EXPECT_EQ(lines, input_end.answers);
  }
}

}  // namespace
