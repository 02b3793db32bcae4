// The server's requests: the checks that every request passes (its host, JSON for a POST, its
// size) and the page and API behind them.
#include "server.h"

#include <string>

#include "boards.h"
#include "page.h"

namespace board {

namespace {

constexpr std::size_t LARGEST_REQUEST = 64 * 1024;

void send_reply(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  response.set_header("Cache-Control", "no-store");
  // Messages quote the request (a board id, a word of a position), which need not be UTF-8:
  // such bytes become U+FFFD rather than an exception, which would answer 500.
  response.set_content(reply.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                       "application/json");
}

// The page reaches the server by its own address; a request for another host name comes from a
// page that only pretends to be this one.
bool host_allowed(const httplib::Request& request, int port) {
  std::string host = request.get_header_value("Host");
  std::string port_text = std::to_string(port);
  return host == std::string("127.0.0.1:").append(port_text) ||
         host == std::string("localhost:").append(port_text);
}

}  // namespace

void install_handlers(httplib::Server& server, int bound_port) {
  server.set_payload_max_length(LARGEST_REQUEST);
  server.set_keep_alive_timeout(2);
  server.set_pre_routing_handler([bound_port](const httplib::Request& request,
                                              httplib::Response& response) {
    if (!host_allowed(request, bound_port)) {
      send_reply(response, {403, {{"error", "this server answers only 127.0.0.1 and localhost"}}});
      return httplib::Server::HandlerResponse::Handled;
    }
    // A page of another site can post form data or text here, but not JSON.
    if (request.method == "POST" &&
        request.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
      send_reply(response,
                 {415, {{"error", "requests carry JSON (Content-Type: application/json)"}}});
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    std::string message =
        response.status == 413
            ? "the request is too large (at most " + std::to_string(LARGEST_REQUEST / 1024) + " KB)"
        : response.status == 404 ? "no such page"
                                 : "bad request";
    send_reply(response, {response.status, {{"error", message}}});
  });

  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(PAGE_HTML, "text/html; charset=utf-8");
  });
  server.Post("/api/boards", [](const httplib::Request& request, httplib::Response& response) {
    send_reply(response, create_board(request.body));
  });
  server.Get(R"(/api/boards/([^/]+))",
             [](const httplib::Request& request, httplib::Response& response) {
               send_reply(response, board_state(request.matches[1]));
             });
  server.Delete(R"(/api/boards/([^/]+))",
                [](const httplib::Request& request, httplib::Response& response) {
                  send_reply(response, close_board(request.matches[1]));
                });
  server.Get(R"(/api/boards/([^/]+)/(sgf|psq))", [](const httplib::Request& request,
                                                    httplib::Response& response) {
    std::string format = request.matches[2];
    std::string text;
    Reply reply = game_file(request.matches[1], format, text);
    if (reply.status != 200) return send_reply(response, reply);
    response.set_header("Cache-Control", "no-store");
    response.set_header("Content-Disposition", "attachment; filename=\"game." + format + "\"");
    response.set_content(text,
                         format == "sgf" ? "application/x-go-sgf" : "text/plain; charset=utf-8");
  });
  server.Post(R"(/api/boards/([^/]+)/(move|takeback|new|stop|goto|analyse|variation))",
              [](const httplib::Request& request, httplib::Response& response) {
                std::string id = request.matches[1];
                std::string action = request.matches[2];
                const std::string& body = request.body;
                send_reply(response, action == "move"        ? play_move(id, body)
                                     : action == "takeback"  ? take_back(id)
                                     : action == "new"       ? restart_board(id, body)
                                     : action == "goto"      ? go_to_move(id, body)
                                     : action == "analyse"   ? switch_analysis(id, body)
                                     : action == "variation" ? change_variation(id, body)
                                                             : stop_thinking(id));
              });
}

}  // namespace board
