/*
 * Runs a child process on two pipes and a temporary file: the pipes carry its stdin and stdout,
 * the file takes its stderr. start_engine fills an EngineProcess, the state that the other calls
 * share and update. send_text and read_line both take output through drain_output into pending,
 * from which read_line cuts lines, so output arriving during a send is kept for later reads.
 * finish_engine or kill_engine ends the process and reaps it. The two parsers at the end work on a
 * line alone and touch no process.
 */
#include "driver/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

extern char** environ;

namespace {

// Resetting the pointer makes a second call harmless. A tmpfile is deleted when it is closed, so
// its text must be read before this.
void close_error_file(EngineProcess& engine) {
  if (engine.error_file != nullptr) std::fclose(engine.error_file);
  engine.error_file = nullptr;
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Clamped because poll takes a negative timeout as "wait forever". With 0 it still reports what
  // is ready at that moment, so a deadline passed by 5 ms ends the wait without hiding data that
  // has arrived.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Moves whatever output is readable into pending; notes the end of output.
void drain_output(EngineProcess& engine) {
  char chunk[4096];
  // This descriptor stays in blocking mode, so callers poll first. One read takes at most 4096
  // bytes and may stop in the middle of a line.
  ssize_t got = read(engine.from_engine, chunk, sizeof chunk);
  if (got > 0) {
    engine.pending.append(chunk, static_cast<size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    // A read of 0 bytes means that no process holds the write end any more. EINTR and EAGAIN don't
    // come here: they leave the pipe open for the next poll.
    close(engine.from_engine);
    engine.from_engine = -1;
    engine.output_ended = true;
  }
}

// Removes the lines that wine itself writes when the process ends while its other thread waits
// in a wine server call ("wine client error:<thread>: "); they are not the engine's output.
void drop_wine_reports(std::string& text) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // end moves one past the newline, so a kept line keeps its own; a last line without one ends
    // at text.size().
    end = end == std::string::npos ? text.size() : end + 1;
    // 18 is the length of the prefix, which counts only at the start of a line: "a\nwine client
    // error:1: x\nb" becomes "a\nb".
    if (text.compare(start, 18, "wine client error:") != 0) kept.append(text, start, end - start);
    start = end;
  }
  text = kept;
}

}  // namespace

bool is_windows_program(const std::string& path) {
  // The comparison is case-sensitive, and a bare ".exe" doesn't count because a name must come
  // before it.
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".exe") == 0;
}

bool start_engine(EngineProcess& engine, const char* path, const char* working_directory) {
  // A write to an engine that has exited must fail with EPIPE, not kill the caller.
  signal(SIGPIPE, SIG_IGN);
  int input[2], output[2];
  // Close-on-exec keeps these descriptors out of every engine started later. One that inherited
  // the write end of this engine's stdin would hold it open, and close_input would no longer bring
  // end of input. The dup2 copies made below don't carry the flag, so the engine keeps its own
  // ends.
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  if (pipe2(output, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  if (working_directory != nullptr) {
    posix_spawn_file_actions_addchdir_np(&actions, working_directory);
  }
  // A file rather than a pipe: nothing the engine writes there can block it.
  engine.error_file = std::tmpfile();
  // Without a temporary file the engine shares the caller's stderr, and error_output stays empty.
  if (engine.error_file != nullptr) {
    fcntl(fileno(engine.error_file), F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, fileno(engine.error_file), STDERR_FILENO);
  }
  // wine is found on the PATH.
  char wine[] = "wine";
  char* native_argv[] = {const_cast<char*>(path), nullptr};
  char* wine_argv[] = {wine, const_cast<char*>(path), nullptr};
  engine.under_wine = is_windows_program(path);
  int error = engine.under_wine
                  ? posix_spawnp(&engine.pid, wine, &actions, nullptr, wine_argv, environ)
                  : posix_spawn(&engine.pid, path, &actions, nullptr, native_argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The caller gives up its copies of the engine's ends. While it held output[1], read could never
  // report end of output; while it held input[0], a write to an exited engine would not fail.
  close(input[0]);
  close(output[1]);
  if (error != 0) {
    close(input[1]);
    close(output[0]);
    close_error_file(engine);
    // finish_engine and kill_engine take a pid that is not positive as "no process to signal or
    // wait for".
    engine.pid = -1;
    return false;
  }
  engine.to_engine = input[1];
  engine.from_engine = output[0];
  // A blocking write larger than the room in the pipe would stop here while the engine might
  // itself be stuck writing output. Non-blocking, it writes what fits and send_text goes back to
  // poll.
  fcntl(engine.to_engine, F_SETFL, O_NONBLOCK);
  engine.pending.clear();
  engine.output_ended = false;
  return true;
}

bool send_text(EngineProcess& engine, const std::string& text, int timeout_ms) {
  // One deadline covers the whole text, however many partial writes it takes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t sent = 0;
  while (sent < text.size()) {
    if (engine.to_engine < 0) return false;
    pollfd fds[2] = {{engine.to_engine, POLLOUT, 0}, {engine.from_engine, POLLIN, 0}};
    // Once the output has ended, only the first slot is polled.
    int ready = poll(fds, engine.from_engine >= 0 ? 2 : 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // Output is drained before the error check, so what an exiting engine wrote last can still
    // reach pending.
    if (engine.from_engine >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) drain_output(engine);
    if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    if (fds[0].revents & POLLOUT) {
      ssize_t wrote = write(engine.to_engine, text.data() + sent, text.size() - sent);
      if (wrote > 0) {
        // A write may take only part: if 65536 of 100000 bytes fit, the next round goes on at
        // offset 65536.
        sent += static_cast<size_t>(wrote);
      } else if (errno != EAGAIN && errno != EINTR) {
        return false;
      }
    }
  }
  return true;
}

bool send_line(EngineProcess& engine, const std::string& line) {
  return send_text(engine, line + "\n");
}

bool read_line(EngineProcess& engine, std::string& line, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Pending is searched before any wait, so a line already received is returned even with a
    // timeout of 0 or after the output has ended. With "OK\n3,4" pending, line becomes "OK" and
    // "3,4" stays until its newline arrives.
    size_t end = engine.pending.find('\n');
    if (end != std::string::npos) {
      line = engine.pending.substr(0, end);
      engine.pending.erase(0, end + 1);
      return true;
    }
    // An unterminated tail stays in pending, where finish_engine picks it up.
    if (engine.output_ended) return false;
    pollfd fd = {engine.from_engine, POLLIN, 0};
    int ready = poll(&fd, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    drain_output(engine);
  }
}

void close_input(EngineProcess& engine) {
  if (engine.to_engine >= 0) close(engine.to_engine);
  engine.to_engine = -1;
}

int finish_engine(EngineProcess& engine, std::vector<std::string>* rest, int timeout_ms) {
  close_input(engine);
  // An engine that never started has pid -1, and kill(-1) would signal every process we own.
  if (engine.pid <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string line;
  // Output is read to its end before waitpid, since an engine blocked on a full stdout pipe would
  // never exit.
  while (!engine.output_ended) {
    int left = remaining_ms(deadline);
    if (read_line(engine, line, left)) {
      if (rest) rest->push_back(line);
    } else if (!engine.output_ended) {
      // read_line failed although the output is still open, so the time ran out or poll failed.
      // waitpid after the kill keeps a zombie from staying behind.
      kill(engine.pid, SIGKILL);
      waitpid(engine.pid, nullptr, 0);
      if (engine.from_engine >= 0) close(engine.from_engine);
      engine.from_engine = -1;
      close_error_file(engine);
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
  engine.error_output.clear();
  if (engine.error_file != nullptr) {
    // The engine wrote through a duplicate of this descriptor, which shares its file offset, so
    // the position stands after its last output until it is rewound.
    std::rewind(engine.error_file);
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, engine.error_file)) > 0) {
      engine.error_output.append(chunk, got);
    }
    close_error_file(engine);
  }
  if (engine.under_wine) drop_wine_reports(engine.error_output);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A process ended by SIGKILL (9) gives 137, as in a shell.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Each step checks and resets its own field, so after finish_engine has collected an engine this
// call finds nothing left to do.
void kill_engine(EngineProcess& engine) {
  if (engine.pid > 0) {
    kill(engine.pid, SIGKILL);
    waitpid(engine.pid, nullptr, 0);
    engine.pid = -1;
  }
  close_input(engine);
  if (engine.from_engine >= 0) close(engine.from_engine);
  engine.from_engine = -1;
  close_error_file(engine);
}

bool parse_move_line(const std::string& line, int& x, int& y) {
  size_t at = 0;
  int* values[2] = {&x, &y};
  for (int i = 0; i < 2; ++i) {
    // The second number needs a comma first, which at++ consumes. For "-3,12" the first pass stops
    // at index 2, the comma, and the second reads from index 3. x is already set if the second
    // half then fails.
    if (i == 1 && (at >= line.size() || line[at++] != ',')) return false;
    bool negative = at < line.size() && line[at] == '-';
    if (negative) ++at;
    int digits = 0, value = 0;
    for (; at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])); ++at) {
      value = value * 10 + (line[at] - '0');
      if (++digits > 9) return false;
    }
    if (digits == 0) return false;
    *values[i] = negative ? -value : value;
  }
  return at == line.size();
}

bool parse_swap2_answer(const std::string& line, bool& swap,
                        std::vector<std::pair<int, int>>& cells) {
  cells.clear();
  swap = line == "SWAP";
  if (swap) return true;
  size_t at = 0;
  for (;;) {
    // Without a further blank, find gives npos and min turns it into the end of the line. "7,7
    // 8,8" gives the pieces 0 to 3 and 4 to 7; a double or trailing blank gives an empty piece,
    // which parse_move_line rejects.
    const size_t end = std::min(line.find(' ', at), line.size());
    int x, y;
    if (!parse_move_line(line.substr(at, end - at), x, y)) return false;
    cells.push_back({x, y});
    if (end == line.size()) return true;
    at = end + 1;
  }
}
