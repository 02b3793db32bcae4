// Drives an engine executable through pipes: send protocol lines, read answer lines with a
// timeout, close its input, collect its exit status. Several engines may run at once. POSIX.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// A Windows program (name ending in .exe) runs under wine.
bool is_windows_program(const std::string& path);

// One running engine. Output read while sending is kept in pending until read_line asks.
struct EngineProcess {
  pid_t pid = -1;
  int to_engine = -1;    // the engine's stdin; -1 once closed
  int from_engine = -1;  // the engine's stdout; -1 after end of output
  std::string pending;   // output received, not yet returned as lines
  bool output_ended = false;
  FILE* error_file = nullptr;  // the engine's stderr, read when it has ended
  std::string error_output;    // what the engine wrote to stderr, once finished
  bool under_wine = false;     // a Windows program, run through wine
};

// A generous bound for any single answer, even in a sanitizer build on a busy machine.
constexpr int DEFAULT_TIMEOUT_MS = 20000;

// Starts the engine, in the given working directory when one is given (else the caller's own).
bool start_engine(EngineProcess& engine, const char* path, const char* working_directory = nullptr);

// Writes raw bytes to the engine, reading its output meanwhile so that neither side can block
// the other on a full pipe. False when the engine no longer reads or the time ran out.
bool send_text(EngineProcess& engine, const std::string& text, int timeout_ms = DEFAULT_TIMEOUT_MS);

// Sends one line ending in LF.
bool send_line(EngineProcess& engine, const std::string& line);

// Reads the next whole answer line (without its newline). False on timeout or end of output.
bool read_line(EngineProcess& engine, std::string& line, int timeout_ms = DEFAULT_TIMEOUT_MS);

// Closes the engine's standard input: the engine sees end of input.
void close_input(EngineProcess& engine);

// Closes the input, collects every remaining output line into rest (if given), and waits for
// the process; what it wrote to stderr is then in error_output. Returns the exit status, 128 +
// signal for a signal, or -1 when the engine did not end its output in time (it is killed then).
int finish_engine(EngineProcess& engine, std::vector<std::string>* rest = nullptr,
                  int timeout_ms = DEFAULT_TIMEOUT_MS);

// Leaves no engine behind, e.g. when a failed check cut a session short.
void kill_engine(EngineProcess& engine);

// Reads a move line "x,y" exactly as an engine must write it: optional minus, one to nine
// digits, on each side, nothing else.
bool parse_move_line(const std::string& line, int& x, int& y);

// Reads a swap2 answer exactly as an engine must write it: SWAP, or one or more moves in
// parse_move_line's form separated by single blanks. SWAP leaves cells empty.
bool parse_swap2_answer(const std::string& line, bool& swap,
                        std::vector<std::pair<int, int>>& cells);
