// Runs the board server as the person would, reads the address it prints, and talks to it over
// HTTP. The server may run from a copy in another folder, beside another engine program.
#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace board_test {

using json = nlohmann::json;

struct ServerProcess {
  pid_t pid = -1;
  int output = -1;
  int port = 0;
  std::string printed;  // everything the server wrote to stdout so far
};

// Reads the server's stdout until the text appears or the time is up.
inline bool read_until(ServerProcess& server, const std::string& text, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (server.printed.find(text) == std::string::npos) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) return false;
    pollfd ready{server.output, POLLIN, 0};
    if (poll(&ready, 1, left) <= 0) continue;
    char chunk[1024];
    ssize_t got = read(server.output, chunk, sizeof chunk);
    if (got <= 0) return false;
    server.printed.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

inline bool start_server(ServerProcess& server, const std::string& program,
                         const std::vector<std::string>& arguments) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int error = posix_spawn(&server.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  server.output = pipe_ends[0];
  if (error != 0) return false;
  const std::string prefix = "http://127.0.0.1:";
  if (!read_until(server, "/ (", 20000)) return false;
  server.port = std::atoi(server.printed.c_str() + server.printed.find(prefix) + prefix.size());
  return server.port > 0;
}

// Stops the server as Ctrl-C does; its exit status, or -1 when it did not end in time.
inline int stop_server(ServerProcess& server, int timeout_ms = 20000) {
  if (server.pid <= 0) return -1;
  kill(server.pid, SIGINT);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (waitpid(server.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(server.pid, SIGKILL);
      waitpid(server.pid, &status, 0);
      server.pid = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  read_until(server, "\n\n", 200);  // collects what is left; the text never comes
  close(server.output);
  server.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process of this user that has not been reaped yet (a zombie counts as alive).
inline bool process_exists(int pid) {
  return pid > 0 && kill(pid, 0) == 0;
}

struct Answer {
  int status = 0;
  json body;
};

inline Answer request(const ServerProcess& server, const std::string& method,
                      const std::string& path, const std::string& body = "{}",
                      const std::string& content_type = "application/json",
                      const std::string& host = "") {
  httplib::Client client("127.0.0.1", server.port);
  client.set_read_timeout(60, 0);
  httplib::Headers headers;
  if (!host.empty()) headers.emplace("Host", host);
  httplib::Result result = method == "GET"      ? client.Get(path, headers)
                           : method == "DELETE" ? client.Delete(path, headers)
                                                : client.Post(path, headers, body, content_type);
  if (!result) return {0, json()};
  return {result->status, json::parse(result->body, nullptr, false)};
}

// Polls the board until its status is no longer "thinking"; its last state.
inline json wait_while_thinking(const ServerProcess& server, const std::string& id,
                                int timeout_ms = 60000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  json state;
  do {
    state = request(server, "GET", "/api/boards/" + id).body;
    if (!state.is_object() || state.value("status", "") != "thinking") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return state;
}

}  // namespace board_test
