// The think thread: one worker, released per turn by begin_thinking and stopped by stop_thinking.
#pragma once

#include <atomic>
#include <cstdint>

struct Game;
struct Swap2Position;

// The one game. The reader changes it only while the worker is idle (stop_thinking first), and
// the worker thinks on it only while the reader waits for the next command.
extern Game game;

// 1 asks a running search to end; the only datum shared while the worker thinks.
extern std::atomic<int32_t> stop_flag;

// Millisecond tick (platform's tick_count) taken by the last command that began with
// prepare_command: it seeds new games and starts the clock of the turn it asks for. Written by the
// reader while the worker may read it.
extern std::atomic<uint32_t> turn_start_tick;

// Starts the worker thread, which lives as long as the process and is never joined: the process
// ends through end_process while the worker may still be waiting or thinking.
void start_worker();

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

// Places an engine stone (PLAY, a BOARD entry of the engine), writing what that told, or the
// error line when the cell is refused.
void place_own_stone(int x, int y);

// Plays the engine's move on the game state, writes what that told, and answers it as "x,y"
// (also when the move was refused).
void play_own_move(int x, int y);
