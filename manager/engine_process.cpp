/*
 * Runs an engine as a child process and exchanges text with it over two pipes, with poll bounding
 * the waits for input and output. start_engine fills an EngineProcess that the other functions
 * share; output travels through drain_output into pending, from which read_line cuts lines. A
 * session ends through finish_engine, which collects what is left, or through kill_engine; with a
 * reader thread, kill_process and release_engine are separate steps. Closed descriptors and reaped
 * processes are marked -1, so closing or releasing again does nothing.
 */
#include "manager/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace {

void close_error_file(EngineProcess& engine) {
  if (engine.error_file != nullptr) std::fclose(engine.error_file);
  engine.error_file = nullptr;
}

void close_output(EngineProcess& engine) {
  if (engine.from_engine >= 0) close(engine.from_engine);
  engine.from_engine = -1;
}

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadline_after(int timeout_ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
}

// What is left of the time as a poll timeout; -1 (wait for ever) without a timeout.
int remaining_ms(int timeout_ms, Deadline deadline) {
  // A negative timeout makes the deadline meaningless, so it is not looked at.
  if (timeout_ms < 0) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A deadline already past must give 0, because poll takes a negative number as no limit.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Moves whatever output is readable into pending; notes the end of output.
void drain_output(EngineProcess& engine) {
  char chunk[4096];
  ssize_t got = read(engine.from_engine, chunk, sizeof chunk);
  if (got > 0) {
    engine.pending.append(chunk, static_cast<size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    close_output(engine);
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
    end = end == std::string::npos ? text.size() : end + 1;
    // 18 is the length of the prefix compared. A last line without LF is handled like the others,
    // as end is then the size of the text.
    if (text.compare(start, 18, "wine client error:") != 0) kept.append(text, start, end - start);
    start = end;
  }
  text = kept;
}

// Follows the shell's convention: exit code 3 gives 3, an end by SIGKILL (9) gives 137.
int exit_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void set_error(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

// The ending is compared with its case, so "a.EXE" does not count, nor does a bare ".exe".
bool is_windows_program(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".exe") == 0;
}

bool start_engine(EngineProcess& engine, const EngineStart& start, std::string* error) {
  // Holds for the whole manager process: a write to an engine that has ended then fails with EPIPE
  // instead of raising a fatal signal.
  signal(SIGPIPE, SIG_IGN);
  // Forgets the old descriptors and pid without closing or reaping them, so an engine used before
  // must be finished or released first.
  engine = {};
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0) {
    set_error(error, std::strerror(errno));
    return false;
  }
  if (pipe2(output, O_CLOEXEC) != 0) {
    set_error(error, std::strerror(errno));
    close(input[0]);
    close(input[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates made by dup2 do not carry the close-on-exec flag, so they survive into the
  // engine while the pipe ends themselves do not.
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  if (start.capture_errors) {
    // A file rather than a pipe: nothing the engine writes there can block it.
    engine.error_file = std::tmpfile();
    if (engine.error_file != nullptr) {
      fcntl(fileno(engine.error_file), F_SETFD, FD_CLOEXEC);
      posix_spawn_file_actions_adddup2(&actions, fileno(engine.error_file), STDERR_FILENO);
    }
  }
  // Nothing else of the manager (a listening socket, other engines' pipes) leaks into the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!start.working_directory.empty()) {
    // The change of directory comes before the program is executed, so a relative program path is
    // looked up from the new directory.
    posix_spawn_file_actions_addchdir_np(&actions, start.working_directory.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (start.own_process_group) {
    // Group 0 means a new group numbered by the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t no_signals, default_signals;
    // Blocked and ignored signals are inherited across exec. Without this the engine would start
    // with SIGPIPE ignored, as the manager has it.
    sigemptyset(&no_signals);
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    sigaddset(&default_signals, SIGINT);
    sigaddset(&default_signals, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    // The attributes set above take effect only through these flags.
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  // wine is found on the PATH.
  std::string path = start.program;
  char wine[] = "wine";
  char* native_argv[] = {path.data(), nullptr};
  char* wine_argv[] = {wine, path.data(), nullptr};
  engine.under_wine = is_windows_program(path);
  // posix_spawn returns the error number itself and does not report through errno. Under wine,
  // success means that wine was started, not that it could load the program.
  int status =
      engine.under_wine
          ? posix_spawnp(&engine.pid, wine, &actions, &attributes, wine_argv, environ)
          : posix_spawn(&engine.pid, path.c_str(), &actions, &attributes, native_argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child's ends must be closed here: while the manager held output[1] open, reading would
  // never meet the end of output.
  close(input[0]);
  close(output[1]);
  if (status != 0) {
    set_error(error, path + ": " + std::strerror(status));
    close(input[1]);
    close(output[0]);
    close_error_file(engine);
    engine.pid = -1;
    return false;
  }
  engine.to_engine = input[1];
  engine.from_engine = output[0];
  engine.reader_thread = start.reader_thread;
  engine.longest_line = start.longest_line;
  // A text larger than the room in the pipe is then written in part, and send_text can go on
  // draining output between the parts.
  fcntl(engine.to_engine, F_SETFL, O_NONBLOCK);
  return true;
}

bool start_engine(EngineProcess& engine, const std::string& program) {
  EngineStart start;
  start.program = program;
  return start_engine(engine, start);
}

bool send_text(EngineProcess& engine, const std::string& text, int timeout_ms) {
  Deadline deadline = deadline_after(timeout_ms);
  size_t sent = 0;
  while (sent < text.size()) {
    if (engine.to_engine < 0) return false;
    // With a reader thread, pending belongs to that thread and must not be touched here.
    bool drain = !engine.reader_thread && engine.from_engine >= 0;
    pollfd fds[2] = {{engine.to_engine, POLLOUT, 0}, {drain ? engine.from_engine : -1, POLLIN, 0}};
    int ready = poll(fds, drain ? 2 : 1, remaining_ms(timeout_ms, deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // Drained before the error check below, so output that arrived along with the hang-up is kept.
    if (drain && (fds[1].revents & (POLLIN | POLLHUP))) drain_output(engine);
    if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    if (fds[0].revents & POLLOUT) {
      ssize_t wrote = write(engine.to_engine, text.data() + sent, text.size() - sent);
      if (wrote > 0) {
        // A partial write is normal; the next round continues from sent.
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
  Deadline deadline = deadline_after(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    size_t end = engine.pending.find('\n');
    size_t longest = engine.longest_line;
    if (end != std::string::npos || (longest > 0 && engine.pending.size() >= longest)) {
      size_t cut = end != std::string::npos ? end : longest;
      line.assign(engine.pending, 0, cut);
      // The LF goes with its line; a piece cut without one leaves the following characters in
      // pending.
      engine.pending.erase(0, end != std::string::npos ? end + 1 : cut);
      return true;
    }
    // Checked after pending, so lines already received are still handed out once output has ended.
    // It must precede poll, which ignores descriptor -1 and could wait for ever. An unterminated
    // tail stays in pending for finish_engine.
    if (engine.output_ended) return false;
    pollfd fd = {engine.from_engine, POLLIN, 0};
    int ready = poll(&fd, 1, remaining_ms(timeout_ms, deadline));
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
  Deadline deadline = deadline_after(timeout_ms);
  std::string line;
  // The time bounds the reading of output as a whole, not each line; the waitpid below has no
  // limit of its own.
  while (!engine.output_ended) {
    if (read_line(engine, line, remaining_ms(timeout_ms, deadline))) {
      if (rest) rest->push_back(line);
    } else if (!engine.output_ended) {
      kill_engine(engine);
      return -1;
    }
  }
  if (rest && !engine.pending.empty()) rest->push_back(engine.pending);  // unterminated tail
  engine.pending.clear();
  int status = 0;
  while (waitpid(engine.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be given to another process, so it must not be signalled again.
  engine.pid = -1;
  engine.error_output.clear();
  if (engine.error_file != nullptr) {
    // The engine wrote through the same open file, so the position stands at the end of its text.
    std::rewind(engine.error_file);
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, engine.error_file)) > 0) {
      engine.error_output.append(chunk, got);
    }
    close_error_file(engine);
  }
  if (engine.under_wine) drop_wine_reports(engine.error_output);
  return exit_status(status);
}

int wait_for_exit(const EngineProcess& engine) {
  siginfo_t info{};
  // WNOWAIT leaves the ended process unreaped, so release_engine must still follow.
  while (waitid(P_PID, static_cast<id_t>(engine.pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return -1;
  }
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

void kill_process(const EngineProcess& engine) {
  // Pid 0 or -1 would address a whole group of processes instead of one.
  if (engine.pid > 0) kill(engine.pid, SIGKILL);
}

// Sends no signal: it waits for as long as the engine runs, which is why kill_engine kills first.
void release_engine(EngineProcess& engine) {
  close_input(engine);
  if (engine.pid > 0) {
    while (waitpid(engine.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    engine.pid = -1;
  }
  close_output(engine);
  close_error_file(engine);
}

void kill_engine(EngineProcess& engine) {
  kill_process(engine);
  release_engine(engine);
}
