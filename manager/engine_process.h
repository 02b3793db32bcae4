// One engine program run as a child process of a manager: its standard input and output are
// pipes, nothing else of the manager reaches it. The argument list is fixed, the program's path
// and nothing more; a Windows program (name ending in .exe) runs under wine. Several engines may
// run at once. POSIX.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// How an engine is started.
struct EngineStart {
  std::string program;
  std::string working_directory;  // empty: the manager's own
  // A process group of its own, and the default handling of every signal: a Ctrl-C meant for
  // the manager does not end the engine; the manager ends it itself.
  bool own_process_group = false;
  // Its stderr goes to a file that finish_engine reads into error_output; else it writes to the
  // manager's.
  bool capture_errors = true;
  // The manager reads the output on a thread of its own: sending never reads it then.
  bool reader_thread = false;
  // Output lines longer than this reach the manager cut into pieces of this length; 0: uncut.
  std::size_t longest_line = 0;
};

// One running engine. Output read while sending is kept in pending until read_line asks. With a
// reader thread, pending and output_ended belong to that thread.
struct EngineProcess {
  pid_t pid = -1;
  int to_engine = -1;    // the engine's stdin; -1 once closed
  int from_engine = -1;  // the engine's stdout; -1 after end of output
  std::string pending;   // output received, not yet returned as lines
  bool output_ended = false;
  FILE* error_file = nullptr;  // the engine's stderr, read when it has ended
  std::string error_output;    // what the engine wrote to stderr, once finished
  bool under_wine = false;     // a Windows program, run through wine
  bool reader_thread = false;
  std::size_t longest_line = 0;
};

// A generous bound for any single answer, even in a sanitizer build on a busy machine.
constexpr int DEFAULT_TIMEOUT_MS = 20000;
// read_line waits for as long as it takes.
constexpr int NO_TIMEOUT = -1;

bool is_windows_program(const std::string& path);

// Starts the engine; false, with the reason in error when given, when it cannot. A write to an
// engine that has ended fails from then on instead of ending the manager.
bool start_engine(EngineProcess& engine, const EngineStart& start, std::string* error = nullptr);
// The program with every other setting as EngineStart has it.
bool start_engine(EngineProcess& engine, const std::string& program);

// Writes raw bytes to the engine, reading its output meanwhile (without a reader thread) so that
// neither side can block the other on a full pipe. False when the engine no longer reads or the
// time ran out.
bool send_text(EngineProcess& engine, const std::string& text, int timeout_ms = DEFAULT_TIMEOUT_MS);

// Sends one line ending in LF.
bool send_line(EngineProcess& engine, const std::string& line);

// Reads the next whole answer line (without its LF; a CR before it stays). False on timeout or
// end of output.
bool read_line(EngineProcess& engine, std::string& line, int timeout_ms = DEFAULT_TIMEOUT_MS);

// Closes the engine's standard input: the engine sees end of input.
void close_input(EngineProcess& engine);

// Closes the input, collects every remaining output line into rest (if given), and waits for
// the process; what it wrote to stderr is then in error_output. Returns the exit status, 128 +
// signal for a signal, or -1 when the engine did not end its output in time (it is killed then).
int finish_engine(EngineProcess& engine, std::vector<std::string>* rest = nullptr,
                  int timeout_ms = DEFAULT_TIMEOUT_MS);

// Blocks until the engine has ended, without reaping it, so that its pid stays valid for
// kill_process; the same status as finish_engine's.
int wait_for_exit(const EngineProcess& engine);

// Sends the engine SIGKILL and nothing more: a reader thread still sees the end of its output,
// and release_engine reaps it.
void kill_process(const EngineProcess& engine);

// Reaps the engine (waiting for it to end) and closes everything left open.
void release_engine(EngineProcess& engine);

// Leaves no engine behind, e.g. when a failed check cut a session short.
void kill_engine(EngineProcess& engine);
