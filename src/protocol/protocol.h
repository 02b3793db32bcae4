// Protocol front-end: the command loop, its parsers, the one output routine and the think thread.
#pragma once

#include <atomic>
#include <cstdint>

// Writes one protocol line (format, newline, flush) as one unit, from either thread.
void reply(const char* format, ...) __attribute__((format(printf, 1, 2)));

// 1 asks a running search to end; the only datum shared while the worker thinks.
extern std::atomic<int32_t> stop_flag;

// Millisecond tick taken by the last command that began with prepare_command; seeds new games.
extern uint32_t turn_start_tick;

// Plays the engine's move on the game state and answers it as "x,y".
void play_own_move(int x, int y);

// The main program: reads and carries out protocol lines until END or end of input.
[[noreturn]] void command_loop();
