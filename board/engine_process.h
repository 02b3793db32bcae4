// One engine program run as a child process: its standard input and output are pipes, nothing
// else of the server reaches it. The argument list is fixed: the program's path and nothing more.
#pragma once

#include <sys/types.h>

#include <string>

namespace board {

struct EngineProcess {
  pid_t pid = -1;
  int to_engine = -1;    // the engine's stdin; -1 once closed
  int from_engine = -1;  // the engine's stdout
};

// Starts the program in the working directory; false with a reason when it cannot.
bool spawn_engine(EngineProcess& engine, const std::string& program,
                  const std::string& working_directory, std::string& error);
// Writes one line (a newline is added); false when the engine no longer reads.
bool send_line(EngineProcess& engine, const std::string& line);
void close_input(EngineProcess& engine);
// Blocks until a whole line arrives; false at end of output. buffer keeps what follows the line.
bool read_line(EngineProcess& engine, std::string& buffer, std::string& line);
// Blocks until the engine has ended, without reaping it, so that its pid stays valid for kill.
int wait_for_exit(const EngineProcess& engine);
void kill_engine(const EngineProcess& engine);
// Reaps the ended engine and closes what is left open.
void release_engine(EngineProcess& engine);
// The folder of the running server program, to find the engine beside it.
std::string program_directory();
// A write to an engine that has ended fails instead of ending the server.
void ignore_broken_pipes();

}  // namespace board
