// One board: its game as the server sees it, and the conversation with its engine process, driven
// through the protocol exactly as a tournament manager drives it. A reader thread takes the
// engine's lines as they come; requests send commands and, where they must, wait for answers.
// Every field is guarded by the session's mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_output.h"
#include "engine_process.h"
#include "rules.h"
#include "settings.h"

namespace board {

using Clock = std::chrono::steady_clock;

// Answers the server waits for, in the order the commands were sent.
enum class Awaited { OK, FORBID, MOVE };

struct Session {
  std::string id;
  std::mutex mutex;
  std::condition_variable changed;
  Settings settings;
  Game game;
  int engine_color = WHITE;
  std::size_t engine_known = 0;  // the leading stones of game.stones the engine has been told
  bool thinking = false;
  bool over = false;
  std::string winner;  // "you", "engine" or "draw"
  std::string reason;
  std::vector<Cell> win_line;
  std::vector<Cell> forbidden;
  int forbid_support = -1;  // -1 not asked yet, 0 the engine does not know YXSHOWFORBID, 1 it does
  int stop_support = -1;    // the same for YXSTOP
  ThinkingReport report;
  ThinkingReport last_report;
  PvBlock block;
  std::deque<std::string> messages;
  std::deque<Awaited> awaited;
  int moves_to_discard = 0;  // answers of thinking abandoned by a new game
  long long answers = 0;     // OK or ERROR answers received
  bool last_answer_ok = false;
  std::string last_error;
  bool busy = false;  // an engine is being started or ended: other requests wait their turn
  EngineProcess process;
  std::thread reader;
  bool exited = true;
  int exit_status = 0;
  Clock::time_point last_request = Clock::now();
};

bool engine_alive(const Session& s);
void send(Session& s, const std::string& line);
// Sends a command answered by OK or ERROR without waiting for the answer.
void send_expecting_ok(Session& s, const std::string& line);
// Ends the game when the stone just placed wins or fills the board.
void finish_if_decided(Session& s, const Stone& stone);
// Under renju the page marks black's forbidden points, as the engine sees them.
void ask_forbidden(Session& s);
// The engine has been asked for a move: its thinking output is gathered until it answers.
void think(Session& s);

// Starts the board's engine and its reader thread; false with a message when it cannot.
bool start_engine(Session& s, const ServerConfig& config, std::string& error);
// Ends the session's engine through END, or kills it when it does not end in time.
void end_engine(Session& s, std::unique_lock<std::mutex>& lock);
// Sends a command answered by OK and waits for the answer.
bool command_answered_ok(Session& s, std::unique_lock<std::mutex>& lock, const std::string& command,
                         std::string& error);
// Tells the engine the game's settings and its position, and lets it move when it is its turn.
void begin_game(Session& s, const ServerConfig& config);

}  // namespace board
