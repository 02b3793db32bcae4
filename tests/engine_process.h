// Drives an engine executable through pipes: send protocol lines, read answer lines with a
// timeout, close its input, collect its exit status. Several engines may run at once.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

// One running engine. Output read while sending is kept in pending until read_line asks.
struct EngineProcess {
  pid_t pid = -1;
  int to_engine = -1;    // the engine's stdin; -1 once closed
  int from_engine = -1;  // the engine's stdout; -1 after end of output
  std::string pending;   // output received, not yet returned as lines
  bool output_ended = false;
};

// A generous bound for any single answer, even in a sanitizer build on a busy machine.
constexpr int DEFAULT_TIMEOUT_MS = 20000;

inline bool start_engine(EngineProcess& engine, const char* path) {
  // A write to an engine that has exited must fail with EPIPE, not kill the test.
  signal(SIGPIPE, SIG_IGN);
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  if (pipe2(output, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(path), nullptr};
  int error = posix_spawn(&engine.pid, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  if (error != 0) {
    close(input[1]);
    close(output[0]);
    engine.pid = -1;
    return false;
  }
  engine.to_engine = input[1];
  engine.from_engine = output[0];
  fcntl(engine.to_engine, F_SETFL, O_NONBLOCK);
  engine.pending.clear();
  engine.output_ended = false;
  return true;
}

namespace engine_process_detail {

inline int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Moves whatever output is readable into pending; notes the end of output.
inline void drain_output(EngineProcess& engine) {
  char chunk[4096];
  ssize_t got = read(engine.from_engine, chunk, sizeof chunk);
  if (got > 0) {
    engine.pending.append(chunk, static_cast<size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    close(engine.from_engine);
    engine.from_engine = -1;
    engine.output_ended = true;
  }
}

}  // namespace engine_process_detail

// Writes raw bytes to the engine, reading its output meanwhile so that neither side can block
// the other on a full pipe. False when the engine no longer reads or the time ran out.
inline bool send_text(EngineProcess& engine, const std::string& text,
                      int timeout_ms = DEFAULT_TIMEOUT_MS) {
  using namespace engine_process_detail;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t sent = 0;
  while (sent < text.size()) {
    if (engine.to_engine < 0) return false;
    pollfd fds[2] = {{engine.to_engine, POLLOUT, 0}, {engine.from_engine, POLLIN, 0}};
    int ready = poll(fds, engine.from_engine >= 0 ? 2 : 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (engine.from_engine >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) drain_output(engine);
    if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    if (fds[0].revents & POLLOUT) {
      ssize_t wrote = write(engine.to_engine, text.data() + sent, text.size() - sent);
      if (wrote > 0) {
        sent += static_cast<size_t>(wrote);
      } else if (errno != EAGAIN && errno != EINTR) {
        return false;
      }
    }
  }
  return true;
}

// Sends one line ending in LF.
inline bool send_line(EngineProcess& engine, const std::string& line) {
  return send_text(engine, line + "\n");
}

// Reads the next whole answer line (without its newline). False on timeout or end of output.
inline bool read_line(EngineProcess& engine, std::string& line,
                      int timeout_ms = DEFAULT_TIMEOUT_MS) {
  using namespace engine_process_detail;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    size_t end = engine.pending.find('\n');
    if (end != std::string::npos) {
      line = engine.pending.substr(0, end);
      engine.pending.erase(0, end + 1);
      return true;
    }
    if (engine.output_ended) return false;
    pollfd fd = {engine.from_engine, POLLIN, 0};
    int ready = poll(&fd, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    drain_output(engine);
  }
}

// Closes the engine's standard input: the engine sees end of input.
inline void close_input(EngineProcess& engine) {
  if (engine.to_engine >= 0) close(engine.to_engine);
  engine.to_engine = -1;
}

// Closes the input, collects every remaining output line into rest (if given), and waits for
// the process. Returns the exit status, 128 + signal for a signal, or -1 when the engine did not
// end its output in time (it is killed then).
inline int finish_engine(EngineProcess& engine, std::vector<std::string>* rest = nullptr,
                         int timeout_ms = DEFAULT_TIMEOUT_MS) {
  close_input(engine);
  // An engine that never started has pid -1, and kill(-1) would signal every process we own.
  if (engine.pid <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string line;
  while (!engine.output_ended) {
    int left = engine_process_detail::remaining_ms(deadline);
    if (read_line(engine, line, left)) {
      if (rest) rest->push_back(line);
    } else if (!engine.output_ended) {
      kill(engine.pid, SIGKILL);
      waitpid(engine.pid, nullptr, 0);
      if (engine.from_engine >= 0) close(engine.from_engine);
      engine.from_engine = -1;
      engine.pid = -1;
      return -1;
    }
  }
  if (rest && !engine.pending.empty()) rest->push_back(engine.pending);  // unterminated tail
  engine.pending.clear();
  int status = 0;
  while (waitpid(engine.pid, &status, 0) < 0 && errno == EINTR) {
  }
  engine.pid = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Leaves no engine behind, e.g. when a failed assertion cut a session short.
inline void kill_engine(EngineProcess& engine) {
  if (engine.pid > 0) {
    kill(engine.pid, SIGKILL);
    waitpid(engine.pid, nullptr, 0);
    engine.pid = -1;
  }
  close_input(engine);
  if (engine.from_engine >= 0) close(engine.from_engine);
  engine.from_engine = -1;
}
