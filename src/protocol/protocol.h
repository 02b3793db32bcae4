// Protocol front-end: the command loop, its parsers, the one output routine and the think thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "types.h"

struct Swap2Position;

// Writes one protocol line (format, newline, flush) as one unit, from either thread.
void reply(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a notice of the layers below in the protocol's words, as one line.
void reply_notice(const Notice& notice);

// Ends the process with the given status once no line is half written. Runs no destructors:
// the worker may still be using the game state.
[[noreturn]] void end_process(int status);

// The current protocol line as a terminated string; BOARD entry lines are read into it too.
constexpr int COMMAND_BUFFER_SIZE = 256;
extern char command_buffer[COMMAND_BUFFER_SIZE];

// Reads the next line of standard input into command_buffer. At most 255 characters survive;
// the rest of a longer line is read and dropped. CR LF reads like LF. End of input ends the
// process with status 0.
void read_command_line();

// When text begins with keyword (case ignored), the rest of text after it with leading white
// space skipped; otherwise nullptr.
const char* match_keyword(const char* keyword, const char* text);

// scan_integer (types.h) on a terminated line: advances text past the integer it read.
bool scan_integer(const char*& text, int32_t& value);

// atoi of an INFO value, clamped to the 32-bit range instead of overflowing.
int32_t info_number(const char* text);

// "%d,%d" with blanks allowed before each number; true only for a cell of the current board.
bool parse_coordinates(const char* text, int& x, int& y);

// "%d,%d,%d"; who is 0 when fewer than three numbers were read or the cell is off the board.
void parse_board_entry(const char* text, int& x, int& y, int& who);

// Carries out the line in command_buffer.
void dispatch_command();

// 1 asks a running search to end; the only datum shared while the worker thinks.
extern std::atomic<int32_t> stop_flag;

// Millisecond tick (platform's tick_count) taken by the last command that began with
// prepare_command: it seeds new games and starts the clock of the turn it asks for. Written by the
// reader while the worker may read it.
extern std::atomic<uint32_t> turn_start_tick;

// The worker thread: waits for begin_thinking, runs think_turn and plays its move, signals that
// it is idle again.
void think_worker();

// Releases the worker for one turn and returns at once. nbest > 0 (YXNBEST): the turn reports
// that many of its best moves before its answer.
void begin_thinking(int nbest = 0);

// Releases the worker for a swap2 answer on the given stones (a checked SWAP2BOARD block) and
// returns at once.
void begin_swap2(const Swap2Position& position);

// Asks a running search to end and waits until the worker has answered its move and is idle.
// While a stuck worker keeps it waiting, the end of standard input still ends the process.
void stop_thinking();

// END's stop: like stop_thinking, but gives up on a worker that is stuck, so the process can end.
void stop_thinking_before_exit();

// Notes the tick in turn_start_tick and stops the worker: how START and RECTSTART begin.
void note_tick_and_stop();

// First step of every command that changes the game: note the tick, stop the worker, and
// start the default 20x20 game when none exists.
void prepare_command();

// Starts a game of that size with the seed of turn_start_tick and answers "OK", or answers
// "ERROR size of the board" and keeps the game.
void start_game(int width, int height);

// Plays the engine's move on the game state, writes what that told, and answers it as "x,y"
// (also when the move was refused).
void play_own_move(int x, int y);

// The main program: reads and carries out protocol lines until END or end of input.
[[noreturn]] void command_loop();
