// HTTP requests to the board server: the input goes as it is over a connection to the server's
// own handlers, listening on 127.0.0.1 in this process, and the answer is read to its end.
// "$PORT" in the input becomes the server's port, so that requests can name their host as the
// page does. The engine of a new board is a program that does not exist: a board's settings are
// read and its game laid out, and then its engine fails to start.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "boards.h"
#include "server.h"

namespace {

int server_port = 0;

void start_server() {
  board::ServerConfig config;
  config.engine_program = "no-such-engine/pbrain-lorvix";
  config.learning_folder = "board-fuzz-learning";
  board::configure_boards(config);
  static httplib::Server server;
  server_port = server.bind_to_any_port("127.0.0.1");
  if (server_port <= 0) std::abort();
  board::install_handlers(server, server_port);
  std::thread([] { server.listen_after_bind(); }).detach();
  while (!server.is_running()) std::this_thread::yield();
}

std::string with_port(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string port = std::to_string(server_port);
  for (size_t at = 0; (at = text.find("$PORT", at)) != std::string::npos; at += port.size()) {
    text.replace(at, 5, port);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (start_server(), true);
  (void)started;
  const std::string request = with_port(data, size);
  const int connection = socket(AF_INET, SOCK_STREAM, 0);
  if (connection < 0) std::abort();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The fuzzer's timer interrupts system calls: a connect goes on in the background then.
  while (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EISCONN) break;
    if (errno == EINTR || errno == EALREADY) continue;
    std::perror("connect to the board server");
    std::abort();
  }
  // A server that stops reading (a request too large) closes the connection: the rest of the
  // request is then not sent.
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = send(connection, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  shutdown(connection, SHUT_WR);
  std::string answer;
  char part[4096];
  for (;;) {
    const ssize_t n = recv(connection, part, sizeof part, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(part, static_cast<size_t>(n));
  }
  close(connection);
  // Every answer is the server's own: a handler that threw would answer 500.
  if (answer.rfind("HTTP/1.1 500", 0) == 0) {
    std::fprintf(stderr, "%s\n", answer.c_str());
    std::abort();
  }
  return 0;
}
