// Managers as they really talk to the engine, end to end through pipes: a command-line match
// runner, a tournament judge and a classic GUI each play a whole game against a scripted opponent.
// Every line the engine writes is checked against a model of its game state, so a stone kept in
// the wrong colour shows as a missing or false win message, and the final board is compared cell
// by cell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "manager/engine_output.h"
#include "manager/engine_process.h"
#include "manager_model.h"
#include "protocol_session.h"

namespace {

// The search's own notices; whether they come depends on how far a search got.
bool is_search_notice(const std::string& line) {
  return is_chance_message(line) || line.rfind("MESSAGE There are too many children: ", 0) == 0;
}

struct ManagedEngine {
  EngineProcess engine;
  TempFolder folder;
  bool crlf = false;
  EngineModel model;
  std::vector<std::string> expected;  // lines due before the next move line

  ~ManagedEngine() { kill_engine(engine); }

  bool start(bool with_crlf) {
    crlf = with_crlf;
    return !folder.path.empty() && start_engine(engine, engine_path());
  }

  void send(const std::string& line) {
    ASSERT_TRUE(send_text(engine, line + (crlf ? "\r\n" : "\n"))) << line;
  }

  // A command with exactly one answer line.
  void command(const std::string& line, const std::string& answer) {
    send(line);
    std::string got;
    ASSERT_TRUE(read_line(engine, got)) << "no answer to " << line;
    EXPECT_EQ(got, answer) << "answer to " << line;
  }

  void start_game() {
    command("START 20", "OK");
    model.start(20, 20);
  }

  // A started engine with a turn limit, its own learning folder and a 20x20 game.
  bool start_with_game(bool with_crlf, int timeout_turn) {
    if (!start(with_crlf)) return false;
    send("INFO timeout_turn " + std::to_string(timeout_turn));
    send("INFO folder " + engine_folder(folder.path));
    start_game();
    return !::testing::Test::HasFailure();
  }

  // A BOARD block of these stones; the engine's move follows.
  void board(const std::vector<ModelStone>& stones) {
    send("BOARD");
    for (const ModelStone& stone : stones) board_entry(stone.x, stone.y, stone.side);
    send("DONE");
  }

  // One BOARD entry line; its answers come with the move that ends the block.
  void board_entry(int x, int y, ModelSide side) {
    send(std::to_string(x) + "," + std::to_string(y) + "," + (side == MODEL_ENGINE ? "1" : "2"));
    const auto lines = side == MODEL_ENGINE ? model.own(x, y) : model.opponent(x, y);
    expected.insert(expected.end(), lines.begin(), lines.end());
  }

  void turn(int x, int y) {
    send("TURN " + std::to_string(x) + "," + std::to_string(y));
    const auto lines = model.opponent(x, y);
    expected.insert(expected.end(), lines.begin(), lines.end());
  }

  // Reads up to the engine's move line: the move must be legal on an empty cell, and the lines
  // before it exactly those due, besides the search's notices.
  std::pair<int, int> read_move() {
    std::vector<std::string> said;
    std::string line;
    int x = -1, y = -1;
    for (;;) {
      if (!read_line(engine, line)) {
        ADD_FAILURE() << "no move";
        return {-1, -1};
      }
      if (parse_move_line(line, x, y)) break;
      if (!is_search_notice(line)) said.push_back(line);
    }
    EXPECT_TRUE(model.on_board(x, y) && model.at(x, y) == MODEL_EMPTY) << "illegal move " << line;
    const auto lines = model.own(x, y);
    expected.insert(expected.end(), lines.begin(), lines.end());
    EXPECT_EQ(said, expected) << "before the move " << line;
    expected.clear();
    return {x, y};
  }

  // The engine's board against the model's: TAKEBACK empties exactly the occupied cells. Ends the
  // session with END, exit status 0 and no further line.
  void check_board_and_end() {
    for (int x = 0; x < model.width; ++x) {
      for (int y = 0; y < model.height; ++y) {
        const bool occupied = model.at(x, y) != MODEL_EMPTY;
        command("TAKEBACK " + std::to_string(x) + "," + std::to_string(y),
                occupied ? "OK" : "ERROR bad coordinates");
        if (::testing::Test::HasFailure()) return;
      }
    }
    send("END");
    std::vector<std::string> rest;
    EXPECT_EQ(finish_engine(engine, &rest), 0);
    for (const std::string& extra : rest) ADD_FAILURE() << "unexpected line: " << extra;
  }

  bool has_five() const {
    const ModelStone& last = model.played.back();
    EngineModel before = model;
    before.take_back(last.x, last.y);
    return before.completes_five(last.x, last.y, last.side);
  }
};

constexpr int MAX_GAME_STONES = 120;

// A command-line runner: ABOUT first, the "no limit" settings, LF, the opening as a BOARD block
// (the engine plays the second colour), then TURN for every move.
TEST(EngineManagerStyles, CommandLineRunnerPlaysAGame) {
  ManagedEngine managed;
  ASSERT_TRUE(managed.start(false));
  send_line(managed.engine, "ABOUT");
  std::string about;
  ASSERT_TRUE(read_line(managed.engine, about));
  EXPECT_TRUE(is_about_line(about)) << about;
  for (const char* info : {"INFO timeout_match 0", "INFO time_left 2147483647",
                           "INFO max_memory 367001600", "INFO timeout_turn 300"}) {
    managed.send(info);
  }
  managed.send("INFO folder " + engine_folder(managed.folder.path));
  managed.start_game();
  managed.board({{9, 9, MODEL_OPPONENT}, {10, 10, MODEL_ENGINE}, {10, 8, MODEL_OPPONENT}});
  managed.read_move();
  ScriptedOpponent opponent{11};
  while (!::testing::Test::HasFailure() && !managed.has_five() &&
         static_cast<int>(managed.model.played.size()) < MAX_GAME_STONES) {
    const auto [x, y] = opponent.choose(managed.model);
    managed.turn(x, y);
    // The turn is answered even after the opponent's winning stone; the manager then stops.
    const bool opponent_won = managed.has_five();
    managed.read_move();
    if (opponent_won) break;
  }
  ASSERT_FALSE(::testing::Test::HasFailure());
  managed.check_board_and_end();
}

// A tournament judge: CR LF, time_left before every move, and for every move a fresh game with
// the whole game so far as a BOARD block in the order played, an empty one for the first move; no
// BEGIN and no TURN. The engine plays first.
TEST(EngineManagerStyles, TournamentJudgePlaysAGame) {
  ManagedEngine managed;
  ASSERT_TRUE(managed.start(true));
  for (const char* info : {"INFO timeout_turn 300", "INFO timeout_match 180000",
                           "INFO max_memory 367001600", "INFO game_type 1", "INFO rule 0"}) {
    managed.send(info);
  }
  managed.send("INFO folder " + engine_folder(managed.folder.path));
  ScriptedOpponent opponent{23};
  std::vector<ModelStone> game;
  long time_left = 180000;
  for (;;) {
    managed.send("INFO time_left " + std::to_string(time_left));
    managed.start_game();
    const auto asked = std::chrono::steady_clock::now();
    managed.board(game);
    const auto [x, y] = managed.read_move();
    time_left -= std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - asked)
                     .count();
    if (::testing::Test::HasFailure()) break;
    game.push_back({x, y, MODEL_ENGINE});
    if (managed.has_five() || static_cast<int>(game.size()) >= MAX_GAME_STONES) break;
    const auto [ox, oy] = opponent.choose(managed.model);
    managed.model.opponent(ox, oy);
    game.push_back({ox, oy, MODEL_OPPONENT});
    if (managed.has_five()) break;
  }
  ASSERT_FALSE(::testing::Test::HasFailure());
  EXPECT_GT(time_left, 0);
  managed.check_board_and_end();
}

// A classic GUI: CR LF, START, INFO, BEGIN, then TURN; twice the person takes back the engine's
// move and their own and plays elsewhere.
TEST(EngineManagerStyles, ClassicGuiPlaysAGameWithTakeBacks) {
  ManagedEngine managed;
  ASSERT_TRUE(managed.start(true));
  managed.start_game();
  for (const char* info : {"INFO timeout_turn 300", "INFO timeout_match 900000",
                           "INFO time_left 900000", "INFO max_memory 83886080"}) {
    managed.send(info);
  }
  managed.send("INFO folder " + engine_folder(managed.folder.path));
  managed.send("BEGIN");
  auto engine_move = managed.read_move();
  ScriptedOpponent opponent{5};
  std::pair<int, int> own_move{-1, -1};
  for (int move = 1; !::testing::Test::HasFailure(); ++move) {
    if ((move == 3 || move == 6) && own_move.first >= 0) {
      for (auto [x, y] : {engine_move, own_move}) {
        managed.command("TAKEBACK " + std::to_string(x) + "," + std::to_string(y), "OK");
        managed.model.take_back(x, y);
      }
    }
    own_move = opponent.choose(managed.model);
    managed.turn(own_move.first, own_move.second);
    // The turn is answered even after the opponent's winning stone; the manager then stops.
    const bool opponent_won = managed.has_five();
    engine_move = managed.read_move();
    if (opponent_won || managed.has_five() ||
        static_cast<int>(managed.model.played.size()) >= MAX_GAME_STONES) {
      break;
    }
  }
  ASSERT_FALSE(::testing::Test::HasFailure());
  managed.check_board_and_end();
}

// Moves asked out of turn: the engine's own stone was the last one placed. Each answer must be a
// stone of the engine: a wrong colour shows in the win messages the model expects.
TEST(EngineManagerStyles, MovesAskedOutOfTurnAreTheEnginesOwn) {
  const std::vector<ModelStone> open_three = {
      {9, 10, MODEL_OPPONENT}, {10, 10, MODEL_OPPONENT}, {11, 10, MODEL_OPPONENT}};
  {
    SCOPED_TRACE("BOARD ending with the engine's stone, opponent's three on the board");
    ManagedEngine managed;
    ASSERT_TRUE(managed.start_with_game(false, 200));
    std::vector<ModelStone> stones = open_three;
    stones.push_back({0, 0, MODEL_ENGINE});
    managed.board(stones);
    const auto [x, y] = managed.read_move();
    EXPECT_EQ(y, 10) << x;  // it blocks the three
    // No game was decided, so nothing was learned.
    const auto learned = std::filesystem::path(managed.folder.path) / "pbrain-lorvix";
    EXPECT_FALSE(std::filesystem::exists(learned / "s1.dat"));
    EXPECT_FALSE(std::filesystem::exists(learned / "s2.dat"));
    managed.check_board_and_end();
  }
  {
    SCOPED_TRACE("BOARD ending with the engine's stone, then TURN");
    ManagedEngine managed;
    ASSERT_TRUE(managed.start_with_game(false, 200));
    managed.board({{9, 10, MODEL_ENGINE},
                   {10, 10, MODEL_ENGINE},
                   {11, 10, MODEL_ENGINE},
                   {5, 5, MODEL_ENGINE}});
    managed.read_move();
    if (managed.model.at(12, 10) == MODEL_EMPTY) {
      managed.turn(12, 10);
      managed.read_move();
    }
    managed.check_board_and_end();
  }
  {
    SCOPED_TRACE("PLAY, then BEGIN");
    ManagedEngine managed;
    ASSERT_TRUE(managed.start_with_game(false, 300));
    managed.board(open_three);
    managed.read_move();
    // The engine's own stone on the opponent's best cell, one of the searched opponent moves.
    const int end = managed.model.at(12, 10) == MODEL_EMPTY ? 12 : 8;
    managed.send("PLAY " + std::to_string(end) + ",10");
    EXPECT_EQ(managed.read_move(), std::make_pair(end, 10));
    managed.send("BEGIN");
    managed.read_move();
    managed.check_board_and_end();
  }
  {
    SCOPED_TRACE("two TURNs in a row, the second before the first is answered");
    ManagedEngine managed;
    ASSERT_TRUE(managed.start_with_game(false, 2000));
    managed.board({{9, 9, MODEL_OPPONENT}, {10, 10, MODEL_ENGINE}});
    managed.read_move();
    managed.turn(0, 0);
    managed.send("TURN 0,19");  // stops the search of the first turn, which still answers
    managed.read_move();
    managed.model.opponent(0, 19);
    managed.read_move();
    managed.check_board_and_end();
  }
}

}  // namespace
