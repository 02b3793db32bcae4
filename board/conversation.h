// One board: its game as the server sees it, and the conversation with its engine process, driven
// through the protocol exactly as a tournament manager drives it. A reader thread takes the
// engine's lines as they come; requests send commands and, where they must, wait for answers.
// Every field is guarded by the session's mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "candidates.h"
#include "game_file.h"
#include "game_tree.h"
#include "manager/engine_output.h"
#include "manager/engine_process.h"
#include "rules.h"
#include "settings.h"

namespace board {

using Clock = std::chrono::steady_clock;

// Answers the server waits for, in the order the commands were sent. A think's answer is a move
// for the game, the end of an analysis, or the end of a think whose position has gone (its
// thinking lines and move are dropped).
enum class Awaited { OK, MOVE, ANALYSIS, DISCARDED };

// The engine thinking about the shown position without playing. While the switch is on, every
// change of the position ends the analysis of the old one and begins one of the new.
struct Analysis {
  bool on = false;
  bool running = false;      // asked for, its end not yet answered
  std::size_t position = 0;  // the moves on the board when it began
  int node = ROOT;           // the tree's node of that position
  int side = BLACK;          // the side to move there, for whom it thinks
  std::vector<Candidate> candidates;
  CandidateReading reading;
  std::string note;  // why nothing runs while the switch is on
};

struct Session {
  std::string id;
  std::mutex mutex;
  std::condition_variable changed;
  Settings settings;
  GameTree tree;  // the whole game; game holds the first game.stones.size() moves of its line
  Game game;      // the position shown
  GameInfo info;  // the players, date and result a file gave, or this game's
  bool unsaved =
      false;  // moves were made, taken back or reordered since the game began or was saved
  int engine_color = WHITE;  // the side the engine plays (or last played)
  // The position as the engine has it, with the colour it plays there as its own; not valid
  // after a dropped think, whose move the engine placed at a time nobody knows.
  std::vector<Stone> engine_stones;
  int engine_own = WHITE;
  bool engine_stones_valid = true;
  int engine_turn_ms = 0;  // the timeout_turn the engine was last told
  bool thinking = false;   // about its move in the game
  bool over = false;
  std::string winner;  // "you", "engine" or "draw"
  std::string reason;
  std::vector<Cell> win_line;
  std::vector<Cell> forbidden;  // black's, under renju, when the game goes on
  int stop_support = -1;        // -1 not known yet, 0 the engine does not know YXSTOP, 1 it does
  int nbest_support = -1;       // the same for YXNBEST
  ThinkingReport report;
  ThinkingReport last_report;
  PvBlock block;
  Analysis analysis;
  std::deque<std::string> messages;
  std::deque<Awaited> awaited;
  long long answers = 0;  // OK or ERROR answers received
  bool last_answer_ok = false;
  std::string last_error;
  bool busy = false;  // an engine is being started or ended: other requests wait their turn
  EngineProcess process;
  std::thread reader;
  bool exited = true;
  int exit_status = 0;
  Clock::time_point last_request = Clock::now();
};

// "you", "engine" or "given", as the page names who played a move.
const char* move_by_name(MoveBy by);
bool engine_alive(const Session& s);
void send(Session& s, const std::string& line);
// Sends a command answered by OK or ERROR without waiting for the answer.
void send_expecting_ok(Session& s, const std::string& line);
// Whether the shown position is decided: by its last move's five, or a full board.
void judge_position(Session& s);
// Shows the position after the first count moves of the line.
void show_moves(Session& s, std::size_t count);
// The move the line shows last: its tree node, ROOT on the empty board.
int shown_node(const Session& s);
// Plays cell for the side to move after the position shown, as a move of by's; the line goes on
// through it (a new variation when the game went on otherwise there).
void play_shown(Session& s, Cell cell, MoveBy by);
// Under renju the page marks black's forbidden points, as the referee judges them: whatever the
// engine says of them, if anything.
void mark_forbidden(Session& s);
// Asks the engine for its move as the side to move in the shown position; its thinking output is
// gathered until it answers.
void ask_engine_move(Session& s);
// Drops the answer of the think in progress, and its thinking lines.
void drop_thinking(Session& s);
// Begins the analysis of the shown position when the switch is on and there is something to
// analyse; ends a running one of another position first.
void follow_with_analysis(Session& s);
// Ends a running analysis; its best move's win rate stays as the evaluation of its position.
void stop_analysis(Session& s);

// Starts the board's engine and its reader thread; false with a message when it cannot.
bool start_engine(Session& s, const ServerConfig& config, std::string& error);
// Ends the session's engine through END, or kills it when it does not end in time.
void end_engine(Session& s, std::unique_lock<std::mutex>& lock);
// Sends a command answered by OK and waits for the answer.
bool command_answered_ok(Session& s, std::unique_lock<std::mutex>& lock, const std::string& command,
                         std::string& error);
// Tells the engine the game's settings and its position, and lets it move when it is its turn.
// A game from a file brings its whole tree and shows the end of its main line.
void begin_game(Session& s, const ServerConfig& config);

}  // namespace board
