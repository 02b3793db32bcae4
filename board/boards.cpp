#include "boards.h"

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "conversation.h"
#include "game_file.h"

namespace board {

namespace {

using json = nlohmann::json;

ServerConfig config;
std::mutex registry_mutex;
std::map<std::string, std::shared_ptr<Session>> registry;

Reply error_reply(int status, const std::string& message) {
  return {status, {{"error", message}}};
}

json cells_json(const std::vector<Cell>& cells) {
  json list = json::array();
  for (Cell cell : cells) list.push_back({cell.x, cell.y});
  return list;
}

json report_json(const ThinkingReport& report) {
  json out = json::object();
  if (report.best) out["best"] = {report.best->x, report.best->y};
  if (report.winrate) out["winrate"] = *report.winrate;
  if (!report.eval.empty()) out["eval"] = report.eval;
  if (report.depth) out["depth"] = *report.depth;
  if (report.nodes) out["nodes"] = *report.nodes;
  if (report.speed) out["speed"] = *report.speed;
  out["line"] = cells_json(report.line);
  return out;
}

json analysis_json(const Analysis& a) {
  json candidates = json::array();
  for (const Candidate& c : a.candidates) {
    json candidate = {{"move", {c.move.x, c.move.y}}, {"line", cells_json(c.line)}};
    if (c.winrate) candidate["winrate"] = *c.winrate;
    if (!c.eval.empty()) candidate["eval"] = c.eval;
    if (c.visits) candidate["visits"] = *c.visits;
    candidates.push_back(candidate);
  }
  return {{"on", a.on},     {"running", a.running},     {"move", a.position},
          {"side", a.side}, {"candidates", candidates}, {"note", a.note}};
}

json state_json(const Session& s) {
  json stones = json::array();
  for (const Stone& stone : s.game.stones) stones.push_back({stone.x, stone.y, stone.color});
  json moves = json::array();
  json winrates = json::array();
  for (const LineMove& move : s.line) {
    moves.push_back({move.stone.x, move.stone.y, move.stone.color, move_by_name(move.by)});
    winrates.push_back(move.black_winrate ? json(*move.black_winrate) : json());
  }
  std::string status = !engine_alive(s) ? "engine_dead"
                       : s.over         ? "over"
                       : s.thinking     ? "thinking"
                                        : "your_turn";
  json state = {{"id", s.id},
                {"size", s.game.size},
                {"rule", s.game.rule},
                {"turn_ms", s.settings.turn_ms},
                {"engine_color", s.engine_color},
                {"stones", stones},
                {"moves", moves},
                {"shown", s.game.stones.size()},
                {"winrates", winrates},
                {"analysis", analysis_json(s.analysis)},
                {"status", status},
                {"forbidden", cells_json(s.forbidden)},
                {"stop_supported", s.stop_support < 0 ? json() : json(s.stop_support == 1)},
                {"thinking", report_json(s.report)},
                {"last_thinking", report_json(s.last_report)},
                {"messages", s.messages},
                {"awaiting_engine", !s.awaited.empty()},
                {"engine_pid", s.process.pid}};
  if (s.over) {
    state["result"] = {
        {"winner", s.winner}, {"reason", s.reason}, {"line", cells_json(s.win_line)}};
  }
  if (s.process.pid > 0 && s.exited) state["engine_exit_status"] = s.exit_status;
  return state;
}

std::string new_board_id() {
  static std::mutex mutex;
  static std::random_device device;
  static std::mt19937_64 generator(device());
  std::lock_guard lock(mutex);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

std::shared_ptr<Session> find_board(const std::string& id) {
  std::lock_guard lock(registry_mutex);
  auto found = registry.find(id);
  return found == registry.end() ? nullptr : found->second;
}

Reply unknown_board(const std::string& id) {
  return error_reply(404, "unknown board " + id.substr(0, 32) + " (it was closed, or ended after " +
                              std::to_string(config.idle_seconds) +
                              " s without use): start a new game");
}

// The checks every request on a running game makes first; status 0 when it may go on.
Reply refuse_unless_playable(const Session& s) {
  if (s.busy) return error_reply(409, "the board is busy starting or ending its engine");
  if (!engine_alive(s)) {
    return error_reply(410, "the engine has ended (exit status " + std::to_string(s.exit_status) +
                                "): start a new game");
  }
  return {0, {}};
}

// Runs act on a known, playable board under its lock, as a request on it; else the refusal.
template <typename Act>
Reply on_playable_board(const std::string& id, Act act) {
  auto session = find_board(id);
  if (!session) return unknown_board(id);
  std::lock_guard lock(session->mutex);
  session->last_request = Clock::now();
  Reply refused = refuse_unless_playable(*session);
  if (refused.status != 0) return refused;
  return act(*session);
}

void remove_board(const std::string& id) {
  std::lock_guard lock(registry_mutex);
  registry.erase(id);
}

void close_session(const std::shared_ptr<Session>& session) {
  std::unique_lock lock(session->mutex);
  end_engine(*session, lock);
}

}  // namespace

void configure_boards(const ServerConfig& server_config) {
  config = server_config;
}

Reply create_board(const std::string& request_body) {
  auto session = std::make_shared<Session>();
  std::string error;
  if (!parse_settings(request_body, session->settings, error) ||
      !build_game(session->settings, session->game, error)) {
    return error_reply(400, error);
  }
  session->busy = true;
  {
    std::lock_guard lock(registry_mutex);
    if (static_cast<int>(registry.size()) >= config.max_engines) {
      return error_reply(429, "at most " + std::to_string(config.max_engines) +
                                  " boards play at once: close one, or wait until an idle one "
                                  "is ended");
    }
    do session->id = new_board_id();
    while (registry.count(session->id) != 0);
    registry[session->id] = session;
  }
  std::unique_lock lock(session->mutex);
  if (!start_engine(*session, config, error) ||
      !command_answered_ok(*session, lock, "START " + std::to_string(session->game.size), error)) {
    end_engine(*session, lock);
    lock.unlock();
    remove_board(session->id);
    return error_reply(503, error);
  }
  session->busy = false;
  begin_game(*session, config);
  return {201, state_json(*session)};
}

Reply board_state(const std::string& id) {
  auto session = find_board(id);
  if (!session) return unknown_board(id);
  std::lock_guard lock(session->mutex);
  session->last_request = Clock::now();
  return {200, state_json(*session)};
}

Reply play_move(const std::string& id, const std::string& request_body) {
  auto session = find_board(id);
  if (!session) return unknown_board(id);
  json request = json::parse(request_body, nullptr, false);
  std::unique_lock lock(session->mutex);
  Session& s = *session;
  s.last_request = Clock::now();
  if (request.is_discarded() || !request.is_object() || !request.contains("x") ||
      !request.contains("y") || !request["x"].is_number_integer() ||
      !request["y"].is_number_integer()) {
    return error_reply(400, "a move is {\"x\": column, \"y\": row}, whole numbers from 0");
  }
  Reply refused = refuse_unless_playable(s);
  if (refused.status != 0) return refused;
  long long x = request["x"].get<long long>();
  long long y = request["y"].get<long long>();
  if (x < 0 || y < 0 || x >= s.game.size || y >= s.game.size) {
    return error_reply(400, "(" + std::to_string(x) + "," + std::to_string(y) +
                                ") is off the board: x and y run from 0 to " +
                                std::to_string(s.game.size - 1));
  }
  Cell cell{static_cast<int>(x), static_cast<int>(y)};
  if (s.over) return error_reply(409, "the game is over: step back, take back or start a new game");
  if (s.thinking) return error_reply(409, "the engine is thinking: wait for its move");
  if (cell_at(s.game, cell.x, cell.y) != 0) {
    return error_reply(409, point_name(s.game.size, cell) + " is taken");
  }
  if (side_to_move(s.game) == BLACK && is_forbidden_to_black(s.game, cell.x, cell.y)) {
    return error_reply(409, point_name(s.game.size, cell) + " is forbidden to black under renju");
  }
  stop_analysis(s);
  // From an earlier move the game takes a new line.
  s.line.resize(s.game.stones.size());
  place(s.game, cell.x, cell.y);
  s.line.push_back({s.game.stones.back(), MoveBy::PERSON, {}});
  judge_position(s);
  s.forbidden.clear();
  if (s.analysis.on || s.over) {
    mark_forbidden(s);
    follow_with_analysis(s);
  } else {
    ask_engine_move(s);
  }
  return {200, state_json(s)};
}

Reply take_back(const std::string& id) {
  return on_playable_board(id, [](Session& s) {
    if (s.thinking) return error_reply(409, "the engine is thinking: wait for its move");
    // Back before the person's last move on the board, so that it is their turn again.
    std::size_t keep = s.game.stones.size();
    while (keep > 0 && s.line[keep - 1].by != MoveBy::PERSON) --keep;
    if (keep == 0) return error_reply(409, "there is no move of yours to take back");
    --keep;
    stop_analysis(s);
    show_moves(s, keep);
    s.line.resize(keep);
    s.last_report = {};
    mark_forbidden(s);
    follow_with_analysis(s);
    return Reply{200, state_json(s)};
  });
}

Reply go_to_move(const std::string& id, const std::string& request_body) {
  json request = json::parse(request_body, nullptr, false);
  return on_playable_board(id, [&](Session& s) {
    if (request.is_discarded() || !request.is_object() || !request.contains("move") ||
        !request["move"].is_number_integer()) {
      return error_reply(400, "a step is {\"move\": n}, the number of moves to show");
    }
    long long move = request["move"].get<long long>();
    if (move < 0 || move > static_cast<long long>(s.line.size())) {
      return error_reply(400, "move " + std::to_string(move) + " is not in the game: it has " +
                                  std::to_string(s.line.size()) + " moves");
    }
    if (s.thinking) return error_reply(409, "the engine is thinking: wait for its move");
    if (static_cast<std::size_t>(move) == s.game.stones.size()) return Reply{200, state_json(s)};
    stop_analysis(s);
    show_moves(s, static_cast<std::size_t>(move));
    mark_forbidden(s);
    follow_with_analysis(s);
    return Reply{200, state_json(s)};
  });
}

Reply switch_analysis(const std::string& id, const std::string& request_body) {
  json request = json::parse(request_body, nullptr, false);
  return on_playable_board(id, [&](Session& s) {
    if (request.is_discarded() || !request.is_object() || !request.contains("on") ||
        !request["on"].is_boolean()) {
      return error_reply(400, "analysis is switched by {\"on\": true} or {\"on\": false}");
    }
    bool on = request["on"].get<bool>();
    if (on && s.thinking) return error_reply(409, "the engine is thinking: wait for its move");
    if (on && s.nbest_support == 0) {
      return error_reply(409, "this engine cannot analyse: it does not know YXNBEST");
    }
    if (on == s.analysis.on) return Reply{200, state_json(s)};
    s.analysis.on = on;
    follow_with_analysis(s);
    return Reply{200, state_json(s)};
  });
}

Reply game_file(const std::string& id, const std::string& format, std::string& text) {
  auto session = find_board(id);
  if (!session) return unknown_board(id);
  std::lock_guard lock(session->mutex);
  session->last_request = Clock::now();
  GameFile game;
  game.size = session->game.size;
  game.rule = session->game.rule;
  for (const LineMove& move : session->line) game.moves.push_back({move.stone.x, move.stone.y});
  text = format == "sgf" ? write_sgf(game) : write_psq(game);
  return {200, {}};
}

Reply restart_board(const std::string& id, const std::string& request_body) {
  auto session = find_board(id);
  if (!session) return unknown_board(id);
  Settings settings;
  Game game;
  std::string error;
  if (!parse_settings(request_body, settings, error) || !build_game(settings, game, error)) {
    return error_reply(400, error);
  }
  std::unique_lock lock(session->mutex);
  Session& s = *session;
  s.last_request = Clock::now();
  if (s.busy) return error_reply(409, "the board is busy starting or ending its engine");
  s.busy = true;
  std::string command;
  if (!engine_alive(s)) {
    // A new engine for a board whose engine died.
    end_engine(s, lock);
    if (!start_engine(s, config, error)) {
      s.busy = false;
      return error_reply(503, error);
    }
    command = "START " + std::to_string(settings.size);
  } else {
    // A think in progress still answers its move, which belongs to the old game.
    if (s.analysis.running) send(s, "YXSTOP");
    drop_thinking(s);
    command = settings.size == s.game.size ? "RESTART" : "START " + std::to_string(settings.size);
  }
  bool started = command_answered_ok(s, lock, command, error);
  if (!started) {
    // An engine that fails a new game is of no more use: "New game" starts another.
    end_engine(s, lock);
    s.busy = false;
    return error_reply(503, error);
  }
  s.busy = false;
  s.settings = settings;
  s.game = game;
  begin_game(s, config);
  return {200, state_json(s)};
}

Reply stop_thinking(const std::string& id) {
  return on_playable_board(id, [](Session& s) {
    if (!s.thinking) return error_reply(409, "the engine is not thinking");
    send(s, "YXSTOP");
    return Reply{200, state_json(s)};
  });
}

Reply close_board(const std::string& id) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(registry_mutex);
    auto found = registry.find(id);
    if (found == registry.end()) return unknown_board(id);
    std::lock_guard session_lock(found->second->mutex);
    if (found->second->busy)
      return error_reply(409, "the board is busy starting or ending its engine");
    session = found->second;
    registry.erase(found);
  }
  close_session(session);
  return {200, {{"closed", id}}};
}

int end_idle_boards() {
  std::vector<std::shared_ptr<Session>> idle;
  {
    std::lock_guard lock(registry_mutex);
    auto limit = Clock::now() - std::chrono::seconds(config.idle_seconds);
    for (auto it = registry.begin(); it != registry.end();) {
      Session& s = *it->second;
      std::lock_guard session_lock(s.mutex);
      if (!s.busy && !s.thinking && s.last_request < limit) {
        idle.push_back(it->second);
        it = registry.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& session : idle) close_session(session);
  return static_cast<int>(idle.size());
}

void end_all_boards() {
  std::vector<std::shared_ptr<Session>> all;
  {
    std::lock_guard lock(registry_mutex);
    for (auto& [id, session] : registry) all.push_back(session);
    registry.clear();
  }
  for (const auto& session : all) close_session(session);
}

}  // namespace board
