// The board server through HTTP, as the page uses it, with the real engine beside it or a
// stand-in engine whose thinking output is known.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "server_process.h"

namespace board_test {
namespace {

namespace fs = std::filesystem;

const std::string SERVER = LORVIX_BOARD_SERVER_PATH;

// A folder of its own for each test, removed at the end.
struct Scratch {
  fs::path path;
  Scratch() {
    std::string name = (fs::temp_directory_path() / "lorvix-board-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the string's writable buffer.
    path = mkdtemp(name.data());
  }
  ~Scratch() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing, since an
    // exception leaving a destructor would end the whole test program.
    fs::remove_all(path, ignored);
  }
};

// The server in a folder of its own beside the stand-in engine.
std::string server_beside_fake_engine(const Scratch& scratch) {
  // The server looks for its engine in its own folder, so it is copied rather than started where
  // it was built. The script takes the engine's file name there. copy_file throws when the target
  // exists, so this can run once per Scratch.
  fs::copy_file(SERVER, scratch.path / "lorvix-board");
  fs::copy_file(fs::path(__FILE__).parent_path() / "fake_engine.py",
                scratch.path / "pbrain-lorvix");
  fs::permissions(scratch.path / "pbrain-lorvix", fs::perms::owner_exec, fs::perm_options::add);
  return (scratch.path / "lorvix-board").string();
}

class BoardServer : public ::testing::Test {
 protected:
  Scratch scratch;
  ServerProcess server;

  void start(std::vector<std::string> arguments = {}, const std::string& program = SERVER) {
    arguments.push_back("--learning-folder");
    arguments.push_back((scratch.path / "learning").string());
    ASSERT_TRUE(start_server(server, program, arguments)) << server.printed;
  }
  void TearDown() override {
    if (server.pid > 0) stop_server(server);
  }
  // A new board; the test fails unless it is created.
  json create(const json& settings) {
    Answer answer = request(server, "POST", "/api/boards", settings.dump());
    EXPECT_EQ(answer.status, 201) << answer.body;
    return answer.body;
  }
  Answer post(const std::string& id, const std::string& action, const json& body = json::object()) {
    return request(server, "POST", "/api/boards/" + id + "/" + action, body.dump());
  }
  json state(const std::string& id) { return request(server, "GET", "/api/boards/" + id).body; }
  // The person plays 7,7 and 5,9, the engine answering each; the state after the engine's second
  // answer.
  json play_two_moves(const std::string& id) {
    EXPECT_EQ(post(id, "move", {{"x", 7}, {"y", 7}}).status, 200);
    wait_while_thinking(server, id);
    EXPECT_EQ(post(id, "move", {{"x", 5}, {"y", 9}}).status, 200);
    return wait_while_thinking(server, id);
  }
  // Polls the board until the condition holds or about ten seconds have passed; the last state.
  template <typename Condition>
  json state_when(const std::string& id, Condition condition) {
    json last;
    for (int i = 0; i < 400; ++i) {
      last = state(id);
      if (condition(last)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return last;
  }
};

// Each stone is an array of x, y and colour, in playing order. at() throws when the body has no
// stones, as with an error reply, which fails the test instead of passing as an empty board. The
// copy keeps the result valid after the state it came from is gone.
json stones_of(const json& state) {
  return state.at("stones");
}

TEST_F(BoardServer, PlaysAMoveTakesItBackAndPlaysOn) {
  start();
  json board = create({{"size", 15}, {"rule", 0}, {"first", "you"}, {"turn_ms", 200}});
  std::string id = board["id"];
  EXPECT_EQ(board["status"], "your_turn");
  EXPECT_EQ(board["engine_color"], 2);

  ASSERT_EQ(post(id, "move", {{"x", 7}, {"y", 7}}).status, 200);
  // The move request answers before the engine has replied, so the second stone can be checked
  // only after this wait.
  json after = wait_while_thinking(server, id);
  ASSERT_EQ(after["status"], "your_turn") << after;
  ASSERT_EQ(stones_of(after).size(), 2u);
  json reply = stones_of(after)[1];
  EXPECT_EQ(reply[2], 2);
  EXPECT_FALSE(reply[0] == 7 && reply[1] == 7);

  Answer back = post(id, "takeback");
  ASSERT_EQ(back.status, 200) << back.body;
  // A take-back removes the engine's reply along with the person's move, so that it is the
  // person's turn again and not the engine's.
  EXPECT_TRUE(stones_of(back.body).empty()) << "both stones go";
  // The engine was told as well: it accepts the same moves again without complaint.
  ASSERT_EQ(post(id, "move", {{"x", 7}, {"y", 7}}).status, 200);
  after = wait_while_thinking(server, id);
  EXPECT_EQ(after["status"], "your_turn") << after;
  EXPECT_EQ(stones_of(after).size(), 2u);
  for (const json& message : after["messages"]) {
    // rfind with start 0 can match only at the very beginning, so a message that merely contains
    // the word ERROR further on is accepted.
    EXPECT_EQ(message.get<std::string>().rfind("ERROR", 0), std::string::npos) << message;
  }
}

TEST_F(BoardServer, EngineMovesFirstAndAFinishedGameShowsItsWinnerAndLine) {
  start();
  // Black (the person) has an open four on row 7; the engine, white, can block only one end.
  // The position names its points as x,y and as players write them.
  json board = create({{"turn_ms", 200}, {"position", "d8 0,0 e8 a13 5,7 a11 g8"}});
  EXPECT_EQ(stones_of(board)[1], json::parse("[0,0,2]"));
  EXPECT_EQ(stones_of(board)[2], json::parse("[4,7,1]"));
  std::string id = board["id"];
  EXPECT_EQ(board["engine_color"], 2) << "the engine takes the side to move";
  json after = wait_while_thinking(server, id);
  ASSERT_EQ(after["status"], "your_turn") << after;
  int win_x = 2;
  for (const json& stone : stones_of(after)) {
    if (stone[0] == 2 && stone[1] == 7) win_x = 7;
  }
  Answer won = post(id, "move", {{"x", win_x}, {"y", 7}});
  ASSERT_EQ(won.status, 200) << won.body;
  EXPECT_EQ(won.body["status"], "over");
  EXPECT_EQ(won.body["result"]["winner"], "you");
  EXPECT_EQ(won.body["result"]["line"].size(), 5u);
  // A finished game takes no more moves until a take-back reopens it.
  EXPECT_EQ(post(id, "move", {{"x", 10}, {"y", 10}}).status, 409);
  Answer reopened = post(id, "takeback");
  ASSERT_EQ(reopened.status, 200);
  EXPECT_EQ(reopened.body["status"], "your_turn");
  EXPECT_FALSE(reopened.body.contains("result"));

  // The engine as black opens the game.
  Answer restarted = post(id, "new", {{"first", "engine"}, {"turn_ms", 200}, {"size", 20}});
  ASSERT_EQ(restarted.status, 200) << restarted.body;
  after = wait_while_thinking(server, id);
  ASSERT_EQ(stones_of(after).size(), 1u) << after;
  EXPECT_EQ(after["size"], 20);
  EXPECT_EQ(stones_of(after)[0][2], 1);

  // White, the engine, completes its open four on row 7. Its thinking calls that a known win
  // (EVAL +M1) beside a win rate of one half: the graph gives black no chance.
  Answer four =
      post(id, "new", {{"turn_ms", 200}, {"position", "0,0 7,7 0,2 8,7 0,4 9,7 0,6 10,7 14,14"}});
  ASSERT_EQ(four.status, 200) << four.body;
  after = wait_while_thinking(server, id);
  ASSERT_EQ(after["status"], "over") << after;
  EXPECT_EQ(after["result"]["winner"], "engine");
  ASSERT_EQ(after["winrates"].size(), 10u) << after;
  EXPECT_EQ(after["winrates"][9], 0.0) << after["last_thinking"];
  // Its message says which move it is about.
  ASSERT_FALSE(after["messages"].empty()) << after;
  for (const json& message : after["messages"]) {
    EXPECT_EQ(message.get<std::string>().rfind("move 10: ", 0), 0u) << message;
  }

  // A new game keeps the size of a game opened from a file, which the menu then shows.
  Answer small = post(id, "new", {{"turn_ms", 200}, {"size", 10}, {"first", "engine"}});
  ASSERT_EQ(small.status, 200) << small.body;
  after = wait_while_thinking(server, id);
  EXPECT_EQ(after["size"], 10);
  ASSERT_EQ(stones_of(after).size(), 1u) << after;
  EXPECT_LT(stones_of(after)[0][0].get<int>(), 10);
}

TEST_F(BoardServer, BadRequestsAreRefusedAndLeaveTheGameAsItWas) {
  start();
  json board = create({{"turn_ms", 200}});
  std::string id = board["id"];
  ASSERT_EQ(post(id, "move", {{"x", 7}, {"y", 7}}).status, 200);
  json before = wait_while_thinking(server, id);
  ASSERT_EQ(stones_of(before).size(), 2u);
  std::string engine_cell = stones_of(before)[1][0].dump() + "," + stones_of(before)[1][1].dump();
  std::string board_path = "/api/boards/" + id;
  struct Case {
    const char* what;
    std::string method, path, body, content_type;
    int status;
  };
  const std::string json_type = "application/json";
  std::vector<Case> cases = {
      {"occupied cell", "POST", board_path + "/move", R"({"x":7,"y":7})", json_type, 409},
      {"off the board", "POST", board_path + "/move", R"({"x":15,"y":3})", json_type, 400},
      {"negative", "POST", board_path + "/move", R"({"x":-1,"y":3})", json_type, 400},
      {"huge", "POST", board_path + "/move", R"({"x":1e30,"y":3})", json_type, 400},
      {"text coordinates", "POST", board_path + "/move", R"({"x":"7","y":"8"})", json_type, 400},
      {"missing y", "POST", board_path + "/move", R"({"x":3})", json_type, 400},
      {"not JSON", "POST", board_path + "/move", "x=3&y=4", json_type, 400},
      {"a JSON array", "POST", board_path + "/move", "[3,4]", json_type, 400},
      {"form post", "POST", board_path + "/move", "x=3&y=4", "application/x-www-form-urlencoded",
       415},
      {"too large", "POST", board_path + "/move", std::string(70000, ' '), json_type, 413},
      {"unknown action", "POST", board_path + "/jump", "{}", json_type, 404},
      {"stop while idle", "POST", board_path + "/stop", "{}", json_type, 409},
      {"bad size", "POST", board_path + "/new", R"({"size":21})", json_type, 400},
      {"bad rule", "POST", board_path + "/new", R"({"rule":2})", json_type, 400},
      {"too short a turn", "POST", board_path + "/new", R"({"turn_ms":5})", json_type, 400},
      {"bad first", "POST", board_path + "/new", R"({"first":"me"})", json_type, 400},
      {"bad position", "POST", board_path + "/new", R"({"position":"7,7 x"})", json_type, 400},
      {"position off the board", "POST", board_path + "/new", R"({"position":"7,7 15,0"})",
       json_type, 400},
      {"position named off the board", "POST", board_path + "/new", R"({"position":"h8 p1"})",
       json_type, 400},
      {"position twice", "POST", board_path + "/new", R"({"position":"7,7 8,8 7,7"})", json_type,
       400},
      {"position already won", "POST", board_path + "/new",
       R"({"position":"0,0 0,5 1,0 1,5 2,0 2,5 3,0 3,5 4,0"})", json_type, 400},
      {"step past the end", "POST", board_path + "/goto", R"({"move":3})", json_type, 400},
      {"step to no number", "POST", board_path + "/goto", R"({"move":"1"})", json_type, 400},
      {"analysis switched by text", "POST", board_path + "/analyse", R"({"on":"yes"})", json_type,
       400},
      {"malformed SGF", "POST", board_path + "/new", json({{"sgf", "(;GM[4]SZ[15];B[zz])"}}).dump(),
       json_type, 400},
      {"SGF with moves after five", "POST", board_path + "/new",
       json({{"sgf", "(;GM[4]SZ[15];B[aa];W[ba];B[ab];W[bb];B[ac];W[bc];B[ad];W[bd];B[ae];W[be])"}})
           .dump(),
       json_type, 400},
      {"SGF twice on a cell", "POST", board_path + "/new",
       json({{"sgf", "(;GM[4]SZ[15];B[aa];W[aa])"}}).dump(), json_type, 400},
      {"a position and a file", "POST", board_path + "/new",
       json({{"position", "7,7"}, {"psq", "Piskvorky 15x15, 11:11, 0\n"}}).dump(), json_type, 400},
      {"malformed .psq", "POST", board_path + "/new",
       json({{"psq", "Piskvorky 15x15, 11:11, 0\n8,8\n"}}).dump(), json_type, 400},
      {".psq with a stray line among the moves", "POST", board_path + "/new",
       json({{"psq", "Piskvorky 15x15, 11:11, 0\n8,8,0\nabc\n9,9,0\n"}}).dump(), json_type, 400},
      {"SGF with a five inside a variation", "POST", board_path + "/new",
       json({{"sgf",
              "(;GM[4]SZ[15];B[aa](;W[ba])(;W[ba];B[ab];W[bb];B[ac];W[bc];B[ad];W[bd];B[ae];W[be];"
              "B[ff])"}})
           .dump(),
       json_type, 400},
      {"variation by text", "POST", board_path + "/variation", R"({"enter":"1"})", json_type, 400},
      {"variation of no move", "POST", board_path + "/variation", R"({"enter":999})", json_type,
       400},
      {"leave the main line", "POST", board_path + "/variation", R"({"leave":true})", json_type,
       409},
      {"oversized file", "POST", board_path + "/new",
       json({{"sgf", "(;GM[4]SZ[15]C[" + std::string(70000, 'x') + "])"}}).dump(), json_type, 413},
      {"unknown board: move", "POST", "/api/boards/0123456789abcdef/move", R"({"x":1,"y":1})",
       json_type, 404},
      {"unknown board: file", "GET", "/api/boards/nope/sgf", "", "", 404},
      {"unknown board: state", "GET", "/api/boards/nope", "", "", 404},
      // Found by fuzzing: messages that quote bytes that are not UTF-8 answered 500.
      {"unknown board not in UTF-8", "POST", "/api/boards/%A6/new", "{}", json_type, 404},
      {"position cut inside a character", "POST", board_path + "/new",
       R"({"position":"a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"})", json_type,
       400},
      {"unknown board: close", "DELETE", "/api/boards/nope", "", "", 404},
  };
  for (const Case& c : cases) {
    Answer answer = request(server, c.method, c.path, c.body, c.content_type);
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_TRUE(answer.body.is_object() && answer.body.contains("error") &&
                !answer.body["error"].get<std::string>().empty())
        << c.what << ": " << answer.body;
  }
  // Another host name: a page of another site that resolves to this machine.
  EXPECT_EQ(request(server, "GET", board_path, "", "", "example.com").status, 403);
  json after = state(id);
  EXPECT_EQ(stones_of(after), stones_of(before));
  EXPECT_EQ(after["status"], "your_turn");
  EXPECT_EQ(after["size"], 15);
  EXPECT_EQ(after["rule"], 0);
  // And the game goes on.
  Answer next = post(id, "move", {{"x", 3}, {"y", 3}});
  EXPECT_EQ(next.status, 200) << next.body << " engine at " << engine_cell;
}

TEST_F(BoardServer, StepsThroughTheGameAndPlaysOnFromAnEarlierMove) {
  start();
  json board = create({{"turn_ms", 200}});
  std::string id = board["id"];
  json played = play_two_moves(id);
  ASSERT_EQ(played["moves"].size(), 4u) << played;
  // The engine's moves carry its evaluation, the person's none.
  const json& winrates = played["winrates"];
  EXPECT_TRUE(winrates[0].is_null() && winrates[2].is_null()) << winrates;
  EXPECT_TRUE(winrates[1].is_number() && winrates[3].is_number()) << winrates;
  EXPECT_EQ(played["moves"][1][3], "engine");

  Answer back = post(id, "goto", {{"move", 1}});
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.body["shown"], 1);
  EXPECT_EQ(stones_of(back.body), json::parse("[[7,7,1]]"));
  EXPECT_EQ(back.body["moves"], played["moves"]) << "stepping keeps the game";
  Answer forward = post(id, "goto", {{"move", 4}});
  EXPECT_EQ(stones_of(forward.body).size(), 4u);

  // From move 1 the person plays white's move; the engine takes black and answers.
  ASSERT_EQ(post(id, "goto", {{"move", 1}}).status, 200);
  Answer other = post(id, "move", {{"x", 3}, {"y", 3}});
  ASSERT_EQ(other.status, 200) << other.body;
  json line = wait_while_thinking(server, id);
  ASSERT_EQ(line["moves"].size(), 3u) << line;
  EXPECT_EQ(line["moves"][1], json::parse(R"([3,3,2,"you"])"));
  EXPECT_EQ(line["moves"][2][2], 1);
  EXPECT_EQ(line["moves"][2][3], "engine");
  EXPECT_EQ(line["engine_color"], 1);
  EXPECT_EQ(line["shown"], 3);
  for (const json& message : line["messages"]) {
    EXPECT_EQ(message.get<std::string>().rfind("ERROR", 0), std::string::npos) << message;
  }
}

// A move where the game went on begins a variation and keeps the old line, which the person can
// go back to, promote over the variation, or delete; the SGF holds both lines.
TEST_F(BoardServer, VariationsKeepTheOldLine) {
  start();
  json board = create({{"turn_ms", 200}});
  std::string id = board["id"];
  json main = play_two_moves(id);
  ASSERT_EQ(main["moves"].size(), 4u) << main;
  EXPECT_TRUE(main["variation"].is_null());

  // Looking back is not playing: no take-back there, and the next move of the line is a step.
  ASSERT_EQ(post(id, "goto", {{"move", 2}}).status, 200);
  EXPECT_EQ(post(id, "takeback").status, 409);
  Answer step = post(id, "move", {{"x", 5}, {"y", 9}});
  ASSERT_EQ(step.status, 200) << step.body;
  EXPECT_EQ(step.body["played"], "next");
  EXPECT_EQ(step.body["status"], "your_turn") << "no answer inside the line";
  EXPECT_EQ(step.body["moves"], main["moves"]);

  ASSERT_EQ(post(id, "goto", {{"move", 2}}).status, 200);
  Answer played = post(id, "move", {{"x", 3}, {"y", 3}});
  ASSERT_EQ(played.status, 200) << played.body;
  EXPECT_EQ(played.body["played"], "variation");
  json variation = wait_while_thinking(server, id);
  ASSERT_EQ(variation["moves"].size(), 4u) << variation;
  EXPECT_EQ(variation["moves"][2], json::parse(R"([3,3,1,"you"])"));
  EXPECT_EQ(variation["moves"][3][3], "engine") << "the engine answers at the end of the line";
  EXPECT_EQ(variation["variation"]["from"], 3);
  EXPECT_EQ(variation["main_moves"], 2);
  const json& others = variation["alternatives"][2];
  ASSERT_EQ(others.size(), 1u) << variation;
  EXPECT_EQ(others[0][1], 5);
  EXPECT_EQ(others[0][2], 9);

  httplib::Client client("127.0.0.1", server.port);
  httplib::Result saved = client.Get("/api/boards/" + id + "/sgf");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->body.find("(;B[fj]"), std::string::npos) << saved->body;
  EXPECT_NE(saved->body.find("(;B[dd]"), std::string::npos) << saved->body;
  httplib::Result psq = client.Get("/api/boards/" + id + "/psq");
  ASSERT_TRUE(psq);
  EXPECT_NE(psq->body.find("\n4,4,0\n"), std::string::npos) << "the line shown: " << psq->body;

  // Opened again: both lines, the main line shown.
  json opened = create({{"sgf", saved->body}, {"turn_ms", 200}});
  EXPECT_EQ(opened["moves"].size(), 4u);
  EXPECT_EQ(opened["moves"][2][0], 5);
  ASSERT_EQ(opened["alternatives"][2].size(), 1u) << opened;
  int other_node = opened["alternatives"][2][0][0];
  Answer entered = post(opened["id"], "variation", {{"enter", other_node}});
  ASSERT_EQ(entered.status, 200) << entered.body;
  EXPECT_EQ(entered.body["shown"], 3);
  EXPECT_EQ(entered.body["moves"][2][0], 3);
  EXPECT_EQ(entered.body["moves"].size(), 4u) << "the variation's whole line";

  // Leave: back to move 2 of the main line. Enter, promote: the variation is the main line.
  Answer left = post(id, "variation", {{"leave", true}});
  ASSERT_EQ(left.status, 200) << left.body;
  EXPECT_EQ(left.body["shown"], 2);
  EXPECT_EQ(left.body["moves"], main["moves"]);
  EXPECT_TRUE(left.body["variation"].is_null());
  int variation_node = left.body["alternatives"][2][0][0];
  ASSERT_EQ(post(id, "variation", {{"enter", variation_node}}).status, 200);
  Answer promoted = post(id, "variation", {{"promote", true}});
  ASSERT_EQ(promoted.status, 200) << promoted.body;
  EXPECT_TRUE(promoted.body["variation"].is_null());
  EXPECT_EQ(promoted.body["main_moves"], 4);
  // The old main line is the variation now; deleted, it is gone.
  int old_node = promoted.body["alternatives"][2][0][0];
  ASSERT_EQ(post(id, "variation", {{"enter", old_node}}).status, 200);
  Answer deleted = post(id, "variation", {{"delete", true}});
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.body["shown"], 2);
  EXPECT_TRUE(deleted.body["alternatives"][2].empty()) << deleted.body;
  EXPECT_EQ(deleted.body["moves"][2][0], 3);
  EXPECT_TRUE(deleted.body["unsaved"]);
}

// A win the engine finds without a search is reported as an even game: the referee sees it.
TEST_F(BoardServer, AProvenWinReadsAsAWin) {
  start();
  // White, the engine, makes an open four from its open three on row 7, reported as 0.5.
  json board =
      create({{"turn_ms", 300}, {"rule", 1}, {"position", "0,0 7,7 0,2 8,7 0,4 9,7 14,14"}});
  json after = wait_while_thinking(server, board["id"]);
  ASSERT_EQ(after["moves"].size(), 8u) << after;
  ASSERT_TRUE(after["proven"].is_object()) << after;
  EXPECT_EQ(after["proven"]["winner"], "white");
  EXPECT_EQ(after["winrates"][7], 0.0) << "black's chance: none";
}

TEST_F(BoardServer, SavesAndOpensGamesAsSgfAndPsq) {
  start();
  json board = create({{"turn_ms", 200}, {"rule", 1}});
  std::string id = board["id"];
  ASSERT_EQ(post(id, "move", {{"x", 7}, {"y", 7}}).status, 200);
  json played = wait_while_thinking(server, id);
  httplib::Client client("127.0.0.1", server.port);
  httplib::Result saved = client.Get("/api/boards/" + id + "/sgf");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);
  EXPECT_EQ(saved->get_header_value("Content-Type"), "application/x-go-sgf");
  EXPECT_NE(saved->body.find("SZ[15]RU[standard]"), std::string::npos) << saved->body;
  EXPECT_NE(saved->body.find("PB[Player]PW[pbrain-lorvix]DT[20"), std::string::npos) << saved->body;

  // Opened on another board: the same stones and rule, and the person's move.
  json opened = create({{"sgf", saved->body}, {"turn_ms", 200}});
  EXPECT_EQ(stones_of(opened), stones_of(played));
  EXPECT_EQ(opened["rule"], 1);
  EXPECT_EQ(opened["status"], "your_turn");
  EXPECT_EQ(opened["engine_color"], 2);
  EXPECT_EQ(opened["moves"][1][3], "given");

  httplib::Result psq = client.Get("/api/boards/" + id + "/psq");
  ASSERT_TRUE(psq);
  Answer reopened = post(id, "new", {{"psq", psq->body}, {"turn_ms", 200}});
  ASSERT_EQ(reopened.status, 200) << reopened.body;
  EXPECT_EQ(stones_of(reopened.body), stones_of(played));

  // A finished game from Piskvork opens at its end; the person can step back and play on.
  std::ifstream file(fs::path(__FILE__).parent_path() / "data" / "won-by-black-15x15.psq");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Answer won = post(id, "new", {{"psq", text}, {"rule", 0}});
  ASSERT_EQ(won.status, 200) << won.body;
  EXPECT_EQ(stones_of(won.body).size(), 17u);
  EXPECT_EQ(won.body["status"], "over");
  EXPECT_EQ(won.body["result"]["winner"], "black");
  EXPECT_EQ(won.body["result"]["line"].size(), 6u);
  Answer earlier = post(id, "goto", {{"move", 16}});
  EXPECT_EQ(earlier.body["status"], "your_turn");
  EXPECT_FALSE(earlier.body.contains("result"));
}

TEST_F(BoardServer, AnalysisShowsCandidatesFollowsThePositionAndStops) {
  setenv("FAKE_THINK_MS", "20000", 1);
  start({}, server_beside_fake_engine(scratch));
  unsetenv("FAKE_THINK_MS");
  json board = create({{"turn_ms", 1000}});
  std::string id = board["id"];
  Answer on = post(id, "analyse", {{"on", true}});
  ASSERT_EQ(on.status, 200) << on.body;
  EXPECT_TRUE(on.body["analysis"]["running"]);
  json analysed =
      state_when(id, [](const json& s) { return s["analysis"]["candidates"].size() == 5; });
  const json& candidates = analysed["analysis"]["candidates"];
  ASSERT_EQ(candidates.size(), 5u) << analysed;
  EXPECT_EQ(candidates[0]["move"], json::parse("[0,0]"));
  EXPECT_EQ(candidates[1]["move"], json::parse("[1,0]"));
  EXPECT_DOUBLE_EQ(candidates[1]["winrate"].get<double>(), 0.55);
  EXPECT_EQ(candidates[0]["visits"], 500);
  EXPECT_EQ(candidates[4]["line"], json::parse("[[4,0],[14,14]]"));
  EXPECT_EQ(analysed["analysis"]["side"], 1);

  // A move while it analyses: placed for black, no answer, and the new position analysed.
  Answer moved = post(id, "move", {{"x", 0}, {"y", 0}});
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.body["status"], "your_turn");
  json next = state_when(id, [](const json& s) { return s["analysis"]["candidates"].size() == 5; });
  EXPECT_EQ(next["analysis"]["move"], 1);
  EXPECT_EQ(next["analysis"]["side"], 2);
  EXPECT_EQ(next["analysis"]["candidates"][0]["move"], json::parse("[1,0]"));
  EXPECT_EQ(stones_of(next).size(), 1u) << "the engine does not play while it analyses";

  Answer off = post(id, "analyse", {{"on", false}});
  ASSERT_EQ(off.status, 200);
  EXPECT_FALSE(off.body["analysis"]["running"]);
  EXPECT_TRUE(off.body["analysis"]["candidates"].empty());
  // White's best was 60 %: black's chance after move 1 is 40 %.
  EXPECT_DOUBLE_EQ(off.body["winrates"][0].get<double>(), 0.4);
  // The engine is free again: a move brings its answer.
  ASSERT_EQ(post(id, "move", {{"x", 7}, {"y", 7}}).status, 200);
  ASSERT_EQ(post(id, "stop").status, 200);
  json answered = wait_while_thinking(server, id);
  EXPECT_EQ(stones_of(answered).size(), 3u) << answered;
  for (const json& message : answered["messages"]) {
    EXPECT_EQ(message.get<std::string>().find("unexpected"), std::string::npos) << message;
  }
}

TEST_F(BoardServer, ADeadEngineIsReportedAndANewGameStartsAnother) {
  start();
  json board = create({{"turn_ms", 200}});
  std::string id = board["id"];
  int pid = board["engine_pid"];
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  json dead = state_when(id, [](const json& s) { return s["status"] == "engine_dead"; });
  ASSERT_EQ(dead["status"], "engine_dead") << dead;
  EXPECT_EQ(dead["engine_exit_status"], 128 + SIGKILL);
  for (const char* action : {"move", "takeback", "stop", "goto", "analyse"}) {
    Answer refused = post(id, action, {{"x", 7}, {"y", 7}});
    EXPECT_EQ(refused.status, 410) << action;
    EXPECT_NE(refused.body.value("error", "").find("engine has ended"), std::string::npos);
  }
  EXPECT_TRUE(stones_of(state(id)).empty());
  Answer renewed = post(id, "new", {{"turn_ms", 200}});
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  EXPECT_NE(renewed.body["engine_pid"], pid);
  ASSERT_EQ(post(id, "move", {{"x", 7}, {"y", 7}}).status, 200);
  EXPECT_EQ(stones_of(wait_while_thinking(server, id)).size(), 2u);
}

TEST_F(BoardServer, EnginesAreLimitedEndedWhenIdleAndWhenTheServerStops) {
  // Small limits keep the test short: two boards fill the server, and two seconds without a
  // request end them.
  start({"--max-engines", "2", "--idle-seconds", "2"});
  json first = create({{"turn_ms", 200}});
  json second = create({{"turn_ms", 200}});
  Answer third = request(server, "POST", "/api/boards", R"({"turn_ms":200})");
  EXPECT_EQ(third.status, 429);
  EXPECT_NE(third.body.value("error", "").find("at most 2"), std::string::npos) << third.body;
  int first_pid = first["engine_pid"];
  int second_pid = second["engine_pid"];
  // Both idle boards end within the idle time and the watcher's second; their engines with them.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(request(server, "GET", "/api/boards/" + first["id"].get<std::string>()).status, 404);
  EXPECT_FALSE(process_exists(first_pid));
  EXPECT_FALSE(process_exists(second_pid));

  // This succeeds only if the ended boards gave their places back, as the limit of two had been
  // reached.
  json fresh = create({{"turn_ms", 200}});
  int fresh_pid = fresh["engine_pid"];
  EXPECT_TRUE(process_exists(fresh_pid));
  // The new board is still open here, so the shutdown itself has to end its engine; the exit
  // status must be 0 even so.
  EXPECT_EQ(stop_server(server), 0);
  EXPECT_FALSE(process_exists(fresh_pid)) << "the server ends its engines when it stops";
  EXPECT_NE(server.printed.find("every engine ended"), std::string::npos) << server.printed;
}

// The stand-in knows nothing of forbidden points: the server judges them itself.
TEST_F(BoardServer, ThinkingOutputStopAndForbiddenPointsReachThePage) {
  setenv("FAKE_THINK_MS", "20000", 1);
  start({}, server_beside_fake_engine(scratch));
  unsetenv("FAKE_THINK_MS");
  // 7,7 would make two open threes for black, the person; the stand-in, white, moves first.
  json board =
      create({{"rule", 4}, {"turn_ms", 1000}, {"position", "5,7 14,14 6,7 14,12 7,5 12,14 7,6"}});
  std::string id = board["id"];
  json thinking = state_when(id, [](const json& s) { return s["thinking"].contains("winrate"); });
  ASSERT_EQ(thinking["status"], "thinking");
  const json& report = thinking["thinking"];
  EXPECT_EQ(report["best"], json::parse("[0,0]"));
  EXPECT_DOUBLE_EQ(report["winrate"].get<double>(), 0.625);
  EXPECT_EQ(report["eval"], "77");
  EXPECT_EQ(report["depth"], 4);
  EXPECT_EQ(report["nodes"], 4321);
  EXPECT_EQ(report["line"], json::parse("[[0,0],[14,14],[13,13]]"));
  EXPECT_TRUE(thinking["forbidden"].empty()) << "no marks while the engine thinks";
  EXPECT_EQ(post(id, "move", {{"x", 3}, {"y", 3}}).status, 409) << "no move while it thinks";
  EXPECT_EQ(post(id, "takeback").status, 409);

  // The stand-in would think for 20 s; YXSTOP makes it move now.
  ASSERT_EQ(post(id, "stop").status, 200);
  json after = state_when(id, [](const json& s) { return !s["forbidden"].empty(); });
  ASSERT_EQ(after["status"], "your_turn") << after;
  EXPECT_EQ(after["last_thinking"]["winrate"], 0.625);
  EXPECT_TRUE(after["thinking"]["line"].empty());
  EXPECT_EQ(after["forbidden"], json::parse("[[7,7]]")) << "marked once it is black's turn";
  Answer forbidden = post(id, "move", {{"x", 7}, {"y", 7}});
  EXPECT_EQ(forbidden.status, 409);
  EXPECT_NE(forbidden.body.value("error", "").find("h8 (7,7) is forbidden"), std::string::npos)
      << forbidden.body;
  ASSERT_EQ(post(id, "move", {{"x", 8}, {"y", 7}}).status, 200) << "a single three is allowed";

  // The stand-in as black plays its first empty cell, 0,0: two fours, a loss under renju.
  json lost = post(id, "new",
                   {{"rule", 4},
                    {"turn_ms", 1000},
                    {"position", "1,0 14,14 2,0 12,14 3,0 10,14 0,1 14,12 0,2 12,12 0,3 10,12"}})
                  .body;
  ASSERT_EQ(lost["engine_color"], 1) << lost;
  ASSERT_EQ(post(id, "stop").status, 200);
  lost = state_when(id, [](const json& s) { return s["status"] == "over"; });
  EXPECT_EQ(lost["result"]["winner"], "you") << lost;
  EXPECT_NE(lost["result"]["reason"].get<std::string>().find("forbidden point a15 (0,0)"),
            std::string::npos)
      << lost;
}

TEST_F(BoardServer, PageIsServedWithItsScript) {
  start();
  // The page is HTML, while the Answer used elsewhere carries a JSON body, so it is fetched with a
  // plain client.
  httplib::Client client("127.0.0.1", server.port);
  httplib::Result page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(page->body.find("</script>"), std::string::npos);
  // The closing tags show that the page arrived whole and was not cut off on the way.
  EXPECT_NE(page->body.find("</html>"), std::string::npos);
}

}  // namespace
}  // namespace board_test
