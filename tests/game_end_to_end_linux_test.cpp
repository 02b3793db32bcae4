// The whole engine through its protocol: book and learned answers, complete self-play games.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "book/learning.h"
#include "driver/selfplay_game.h"
#include "manager/engine_output.h"
#include "manager/engine_process.h"
#include "protocol_session.h"
#include "types.h"

namespace {

// Answers TURN 10,10 in a fresh 20x20 game with a learning folder of its own.
std::pair<int, int> answer_to_centre(const std::string& folder) {
  EngineProcess engine;
  EXPECT_TRUE(start_engine(engine, engine_path()));
  send_line(engine, "INFO timeout_turn 300");
  send_line(engine, "INFO folder " + engine_folder(folder));
  send_line(engine, "START 20");
  send_line(engine, "TURN 10,10");
  std::string line;
  int x = -1, y = -1;
  EXPECT_TRUE(read_line(engine, line));
  EXPECT_EQ(line, "OK");
  EXPECT_TRUE(read_line(engine, line));
  EXPECT_TRUE(parse_move_line(line, x, y)) << line;
  send_line(engine, "END");
  EXPECT_EQ(finish_engine(engine), 0);
  return {x, y};
}

TEST(EngineEndToEnd, BookAnswersTheCentreOnADiagonal) {
  TempFolder folder;
  const std::set<std::pair<int, int>> diagonal = {{9, 9}, {11, 9}, {9, 11}, {11, 11}};
  EXPECT_EQ(diagonal.count(answer_to_centre(folder.path)), 1u);
}

TEST(EngineEndToEnd, LearnedMoveComesBeforeTheBook) {
  TempFolder folder;
  // The orthogonal neighbour's score in the book's own position (signature 941069).
  set_learning_folder_value(folder.path);
  learning_store(941069, 2799, 1);
  set_learning_folder_value("");
  const std::set<std::pair<int, int>> orthogonal = {{9, 10}, {11, 10}, {10, 9}, {10, 11}};
  EXPECT_EQ(orthogonal.count(answer_to_centre(folder.path)), 1u);
}

TEST(EngineEndToEnd, SelfPlayGamesEndWithFiveAndTeachBothSides) {
  struct Size {
    int width, height;
  };
  for (Size size : {Size{20, 20}, Size{15, 15}, Size{20, 15}}) {
    TempFolder folder;
    SelfPlayGame game = play_selfplay_game(engine_path(), size.width, size.height,
                                           {"INFO timeout_turn 250", "INFO max_memory 100000000",
                                            "INFO folder " + engine_folder(folder.path)},
                                           20000);
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ASSERT_EQ(game.error, "");
    ASSERT_GE(game.winner, 0) << "no five after " << game.moves << " moves";
    const int loser = 1 - game.winner;
    EXPECT_TRUE(game.said_i_win[game.winner]);
    EXPECT_FALSE(game.said_i_win[loser]);
    EXPECT_TRUE(game.said_you_win[loser]);
    EXPECT_FALSE(game.said_you_win[game.winner]);
    const auto learned = std::filesystem::path(folder.path) / "pbrain-lorvix";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(learned)) {
      files += entry.path().extension() == ".dat";
    }
    EXPECT_GT(files, 0);
  }
}

// A small max_memory holds for the whole process, not just its nodes: both engines of a game
// that fills the node limit many times over peak clearly below it. The sanitizers' shadow memory
// makes a resident size meaningless, so their builds skip this.
TEST(ProcessMemory, SmallMemoryLimitHoldsForTheWholeProcess) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "resident sizes of a sanitizer build";
#endif
  constexpr long LIMIT = 10000000;
  TempFolder folder;
  SelfPlayGame game =
      play_selfplay_game(LORVIX_ENGINE_PATH, 20, 20,
                         {"INFO timeout_turn 400", "INFO max_memory " + std::to_string(LIMIT),
                          "INFO folder " + folder.path},
                         20000);
  ASSERT_EQ(game.error, "");
  for (long peak_kb : game.peak_memory_kb) {
    EXPECT_GT(peak_kb, 0);
    EXPECT_LT(peak_kb * 1024, LIMIT - LIMIT / 40) << peak_kb << " kB";
  }
}

}  // namespace
