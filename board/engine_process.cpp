/*
 * Runs an engine as a child process and exchanges lines with it over two pipes. spawn_engine fills
 * the EngineProcess with the pid and the server's pipe ends; send_line and read_line use them
 * until close_input, kill_engine or the engine itself brings the end. wait_for_exit then reports
 * how it ended, and release_engine must come last, because it gives up the pid and resets the
 * record.
 */
#include "engine_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace board {

bool spawn_engine(EngineProcess& engine, const std::string& program,
                  const std::string& working_directory, std::string& error) {
  int input[2], output[2];
  // Close-on-exec keeps these descriptors out of other children; the copies made by dup2 below
  // lose the flag and so survive in the engine.
  if (pipe2(input, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (pipe2(output, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    close(input[0]);
    close(input[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  // Nothing else of the server (its listening socket, other engines' pipes) leaks into the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  }
  // A process group of its own: a Ctrl-C meant for the server does not end the engines under
  // it; the server ends them itself, through END.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t no_signals, default_signals;
  // The child would inherit the server's signal mask and its ignored signals, so both are reset:
  // an empty mask, and default handling for the signals listed here.
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGINT);
  sigaddset(&default_signals, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  int status = posix_spawn(&engine.pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(input[0]);
  // The engine must hold the only write end of its output: were this copy left open, read_line
  // would never see the end of output.
  close(output[1]);
  // posix_spawn returns the error number itself instead of setting errno.
  if (status != 0) {
    error = program + ": " + std::strerror(status);
    close(input[1]);
    close(output[0]);
    engine = {};
    return false;
  }
  engine.to_engine = input[1];
  engine.from_engine = output[0];
  return true;
}

bool send_line(EngineProcess& engine, const std::string& line) {
  if (engine.to_engine < 0) return false;
  std::string data = line + "\n";
  std::size_t done = 0;
  // write may take only part of the data, so the rest is sent in further rounds.
  while (done < data.size()) {
    ssize_t written = write(engine.to_engine, data.data() + done, data.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

void close_input(EngineProcess& engine) {
  if (engine.to_engine >= 0) close(engine.to_engine);
  engine.to_engine = -1;
}

bool read_line(EngineProcess& engine, std::string& buffer, std::string& line) {
  // A line longer than this is cut: no engine line the server reads is anywhere near it.
  constexpr std::size_t LONGEST_LINE = 64 * 1024;
  while (true) {
    std::size_t end = buffer.find('\n');
    if (end != std::string::npos || buffer.size() >= LONGEST_LINE) {
      std::size_t cut = end != std::string::npos ? end : LONGEST_LINE;
      line.assign(buffer, 0, cut);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      buffer.erase(0, end != std::string::npos ? end + 1 : cut);
      return true;
    }
    char chunk[4096];
    ssize_t got = read(engine.from_engine, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of output; a last piece without a newline stays in buffer and is not
    // returned as a line.
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

int wait_for_exit(const EngineProcess& engine) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(engine.pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return -1;
  }
  // An engine killed by signal 9 gives 128 + 9 = 137, as a shell reports it.
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

void kill_engine(const EngineProcess& engine) {
  // The test matters: kill with pid -1 would signal every process the server may signal.
  if (engine.pid > 0) kill(engine.pid, SIGKILL);
}

void release_engine(EngineProcess& engine) {
  close_input(engine);
  if (engine.pid > 0) {
    int status = 0;
    // Blocks until the child has ended, so END or a kill must come first.
    while (waitpid(engine.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (engine.from_engine >= 0) close(engine.from_engine);
  engine = {};
}

std::string program_directory() {
  // This link names the running program itself, whatever the current directory is.
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return self.parent_path().string();
}

void ignore_broken_pipes() {
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace board
