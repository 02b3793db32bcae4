// lorvix-board: a board in the browser against the engine beside this program. It listens on
// 127.0.0.1 only, at PORT (from the environment) or a free port, and prints its address.
//   lorvix-board [--max-engines N] [--idle-seconds S] [--learning-folder DIR]
#include <httplib.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "boards.h"
#include "server.h"

namespace {

// Both bounds are included. Empty text and trailing characters fail, and a number too large for
// long is clamped by strtol to its limit, which the range test then refuses. value is written only
// on success.
bool parse_count(const char* text, int lowest, int highest, int& value) {
  char* end = nullptr;
  long number = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || number < lowest || number > highest) return false;
  value = static_cast<int>(number);
  return true;
}

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--max-engines N] [--idle-seconds S] [--learning-folder DIR]\n"
               "  PORT=n in the environment chooses the port (default: a free one)\n",
               program);
  return 2;
}

// The folder of the running server program, to find the engine beside it.
std::string program_directory() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return self.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  board::ServerConfig config;
  std::string directory = program_directory();
  config.engine_program = directory + "/pbrain-lorvix";
  config.learning_folder = directory + "/board-learning";
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return usage(argv[0]);
    const char* value = argv[++i];
    if (option == "--max-engines") {
      if (!parse_count(value, 1, 64, config.max_engines)) return usage(argv[0]);
    } else if (option == "--idle-seconds") {
      if (!parse_count(value, 1, 86400 * 7, config.idle_seconds)) return usage(argv[0]);
    } else if (option == "--learning-folder") {
      config.learning_folder = value;
    } else {
      return usage(argv[0]);
    }
  }
  int port = 0;
  if (const char* port_text = std::getenv("PORT"); port_text != nullptr && *port_text != '\0') {
    if (!parse_count(port_text, 0, 65535, port)) {
      std::fprintf(stderr, "PORT must be a number from 0 to 65535, not \"%s\"\n", port_text);
      return 2;
    }
  }
  if (!std::filesystem::exists(config.engine_program)) {
    std::fprintf(stderr, "the engine %s is missing: build it first (make build)\n",
                 config.engine_program.c_str());
    return 1;
  }
  std::error_code folder_error;
  std::filesystem::create_directories(config.learning_folder, folder_error);
  board::configure_boards(config);
  // A write to an engine or a browser that has gone fails instead of ending the server.
  signal(SIGPIPE, SIG_IGN);

  // Every thread started from here on leaves these signals to the one that waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  httplib::Server server;
  int bound_port = port == 0 ? server.bind_to_any_port("127.0.0.1")
                             : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound_port <= 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }

  board::install_handlers(server, bound_port);

  std::mutex stop_mutex;
  std::condition_variable stop_changed;
  bool stopping = false;
  std::thread idle_watch([&] {
    std::unique_lock lock(stop_mutex);
    while (!stop_changed.wait_for(lock, std::chrono::seconds(1), [&] { return stopping; })) {
      lock.unlock();
      board::end_idle_boards();
      lock.lock();
    }
  });
  std::thread signal_watch([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    server.stop();
  });
  signal_watch.detach();

  std::printf("lorvix board: http://127.0.0.1:%d/ (engine %s, at most %d boards at once)\n",
              bound_port, config.engine_program.c_str(), config.max_engines);
  std::fflush(stdout);
  server.listen_after_bind();

  {
    std::lock_guard lock(stop_mutex);
    stopping = true;
  }
  stop_changed.notify_all();
  idle_watch.join();
  board::end_all_boards();
  std::printf("lorvix board: stopped, every engine ended\n");
  return 0;
}
