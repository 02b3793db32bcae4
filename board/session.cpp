/*
 * Holds the running boards, each a game between a person and an engine process of its own, and
 * answers requests on them with JSON. Requests change a session under its mutex and send commands;
 * one reader thread for each engine matches the answers to the awaited queue and wakes waiters
 * through changed. registry_mutex guards the map of boards and, where both locks are held, is
 * taken first. Waiting for an engine lets the session's lock go, so starting and restarting set
 * busy to turn other changes away meanwhile.
 */
#include "session.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine_output.h"
#include "engine_process.h"
#include "rules.h"

namespace board {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Answers the server waits for, in the order the commands were sent.
enum class Awaited { OK, FORBID, MOVE };

constexpr int SHORTEST_TURN_MS = 100;
constexpr int LONGEST_TURN_MS = 60000;
constexpr std::size_t MESSAGES_KEPT = 6;
// A full board of 20 by 20 has 400 moves.
constexpr std::size_t LONGEST_POSITION = 400;
// START may take a while on a loaded machine or under a sanitizer.
constexpr auto START_TIMEOUT = std::chrono::seconds(30);
// How long an engine may take to end after END before it is killed.
constexpr auto END_TIMEOUT = std::chrono::seconds(2);

// The defaults stand for whatever a request leaves out.
struct Settings {
  int size = 15;
  int rule = RULE_FREESTYLE;
  bool engine_first = false;
  int turn_ms = 1000;
  std::vector<Cell> position;  // moves played before the game goes on, black first
};

// The reader thread holds a plain pointer to its session, so end_engine must join it before the
// session is destroyed.
struct Session {
  std::string id;
  std::mutex mutex;
  std::condition_variable changed;
  Settings settings;
  Game game;
  int engine_color = WHITE;
  std::size_t engine_known = 0;  // the leading stones of game.stones the engine has been told
  bool thinking = false;
  bool over = false;
  std::string winner;  // "you", "engine" or "draw"
  std::string reason;
  std::vector<Cell> win_line;
  std::vector<Cell> forbidden;
  int forbid_support = -1;  // -1 not asked yet, 0 the engine does not know YXSHOWFORBID, 1 it does
  int stop_support = -1;    // the same for YXSTOP
  ThinkingReport report;
  ThinkingReport last_report;
  PvBlock block;
  std::deque<std::string> messages;
  // An entry is added with each command whose answer matters and removed by that answer; a wrong
  // or missing entry would shift all later matches.
  std::deque<Awaited> awaited;
  int moves_to_discard = 0;  // answers of thinking abandoned by a new game
  long long answers = 0;     // OK or ERROR answers received
  bool last_answer_ok = false;
  std::string last_error;
  bool busy = false;  // an engine is being started or ended: other requests wait their turn
  // The reader uses from_engine without the lock, so this may be reset only after the reader is
  // joined.
  EngineProcess process;
  std::thread reader;
  // True before the first start as well, so a session without an engine counts as dead.
  bool exited = true;
  int exit_status = 0;
  Clock::time_point last_request = Clock::now();
};

ServerConfig config;
std::mutex registry_mutex;
std::map<std::string, std::shared_ptr<Session>> registry;

Reply error_reply(int status, const std::string& message) {
  return {status, {{"error", message}}};
}

std::string cell_text(Cell cell) {
  return std::to_string(cell.x) + "," + std::to_string(cell.y);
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

bool engine_alive(const Session& s) {
  // The pid stays set after the engine has ended, until release_engine, so both tests are needed.
  return s.process.pid > 0 && !s.exited;
}

// The caller holds the session's mutex. A dead engine hides every other status, even that of a
// finished game; the two "supported" fields are null until the engine has shown whether it knows
// the command.
json state_json(const Session& s) {
  json stones = json::array();
  for (const Stone& stone : s.game.stones) stones.push_back({stone.x, stone.y, stone.color});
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
                {"status", status},
                {"forbidden", cells_json(s.forbidden)},
                {"forbid_supported", s.forbid_support < 0 ? json() : json(s.forbid_support == 1)},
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
  // Shown while the ended process is not yet released; after that the pid is -1.
  if (s.process.pid > 0 && s.exited) state["engine_exit_status"] = s.exit_status;
  return state;
}

void add_message(Session& s, const std::string& text) {
  s.messages.push_back(text.substr(0, 200));
  while (s.messages.size() > MESSAGES_KEPT) s.messages.pop_front();
}

// Only the newest stone can have completed a line, so testing that one is enough. A five on the
// last free cell counts as a win, since the line is tested before the full board.
void finish_if_decided(Session& s, const Stone& stone) {
  std::vector<Cell> line = winning_line(s.game, stone.x, stone.y);
  if (!line.empty()) {
    s.over = true;
    s.winner = stone.color == s.engine_color ? "engine" : "you";
    s.reason = "five";
    s.win_line = line;
  } else if (board_full(s.game)) {
    s.over = true;
    s.winner = "draw";
    s.reason = "the board is full";
  }
}

void send(Session& s, const std::string& line) {
  // A failed write is not reported: when the engine has ended, the reader sees the end of its
  // output and sets exited.
  send_line(s.process, line);
}

// Under renju the page marks black's forbidden points, as the engine sees them.
void ask_forbidden(Session& s) {
  s.forbidden.clear();
  // Once an engine has answered this question with UNKNOWN or ERROR, it is not asked again until
  // it is started anew.
  if (s.game.rule != RULE_RENJU || s.over || s.forbid_support == 0) return;
  // Sending before queueing is in order because the caller holds the mutex, which the reader needs
  // before it can handle the answer.
  send(s, "YXSHOWFORBID");
  s.awaited.push_back(Awaited::FORBID);
}

// To be called once after each command that makes the engine move, so that exactly one MOVE is
// awaited for it.
void think(Session& s) {
  s.thinking = true;
  s.report = {};
  s.block = {};
  s.forbidden.clear();
  s.awaited.push_back(Awaited::MOVE);
}

void on_engine_move(Session& s, Cell cell) {
  s.thinking = false;
  s.last_report = s.report;
  s.report = {};
  // An illegal move is not placed; it ends the game in the person's favour.
  if (!on_board(s.game, cell.x, cell.y) || cell_at(s.game, cell.x, cell.y) != 0) {
    s.over = true;
    s.winner = "you";
    s.reason = "the engine played an illegal move " + cell_text(cell);
    return;
  }
  place(s.game, cell.x, cell.y);
  // The engine knows its own move, so the whole list now counts as told.
  s.engine_known = s.game.stones.size();
  finish_if_decided(s, s.game.stones.back());
  // Comes after the result is settled, since nothing is asked once the game is over.
  ask_forbidden(s);
}

void pop_awaited(Session& s) {
  if (!s.awaited.empty()) s.awaited.pop_front();
}

// Runs in the reader thread with the mutex held. An answer counts only if the oldest awaited entry
// is of its kind.
void on_engine_line(Session& s, const std::string& text) {
  EngineLine line = parse_engine_line(text);
  // With nothing awaited, OK is a mere filler; head is used only together with waiting.
  Awaited head = s.awaited.empty() ? Awaited::OK : s.awaited.front();
  bool waiting = !s.awaited.empty();
  switch (line.kind) {
    case LineKind::MOVE:
      if (!waiting || head != Awaited::MOVE) {
        add_message(s, "unexpected move from the engine: " + text);
        break;
      }
      pop_awaited(s);
      // After a restart during a think the queue is MOVE, OK with one move to discard: the late
      // "7,7" takes the MOVE entry and is dropped, and the OK that follows matches the restart.
      if (s.moves_to_discard > 0) {
        --s.moves_to_discard;
      } else {
        on_engine_move(s, line.cell);
      }
      break;
    case LineKind::OK:
      if (waiting && head == Awaited::OK) {
        pop_awaited(s);
        ++s.answers;
        s.last_answer_ok = true;
      }
      break;
    case LineKind::ERROR:
      add_message(s, "ERROR " + line.text);
      if (waiting && head == Awaited::OK) {
        pop_awaited(s);
        ++s.answers;
        s.last_answer_ok = false;
        s.last_error = line.text;
      } else if (waiting && head == Awaited::FORBID) {
        pop_awaited(s);
        s.forbid_support = 0;
      }
      break;
    case LineKind::UNKNOWN:
      if (waiting && head == Awaited::FORBID) {
        pop_awaited(s);
        s.forbid_support = 0;
      } else if (waiting && head == Awaited::MOVE) {
        // Nothing but YXSTOP is sent while the engine thinks.
        s.stop_support = 0;
        add_message(s, "the engine cannot be stopped early (it does not know YXSTOP)");
      } else if (waiting && head == Awaited::OK) {
        pop_awaited(s);
        ++s.answers;
        s.last_answer_ok = false;
        s.last_error = "UNKNOWN " + line.text;
      }
      break;
    case LineKind::FORBID:
      if (waiting && head == Awaited::FORBID) {
        pop_awaited(s);
        s.forbid_support = 1;
        s.forbidden.clear();
        for (Cell cell : line.cells) {
          // Points off the board or already taken are left out, so the page marks free cells only.
          if (on_board(s.game, cell.x, cell.y) && cell_at(s.game, cell.x, cell.y) == 0) {
            s.forbidden.push_back(cell);
          }
        }
      }
      break;
    case LineKind::REALTIME_BEST:
    case LineKind::INFO:
      // Lines of a think that a new game abandoned must not fill the report.
      if (s.thinking) apply_thinking_line(line, s.block, s.report);
      break;
    case LineKind::MESSAGE:
      add_message(s, line.text);
      break;
    case LineKind::REALTIME:
    case LineKind::OTHER:
      break;
  }
}

void read_engine(Session* s) {
  std::string buffer, line;
  // Reading blocks without the lock, so requests go on while the engine is silent; the lock is
  // held only to handle a line.
  while (read_line(s->process, buffer, line)) {
    std::lock_guard lock(s->mutex);
    on_engine_line(*s, line);
    s->changed.notify_all();
  }
  int status = wait_for_exit(s->process);
  std::lock_guard lock(s->mutex);
  s->exited = true;
  s->exit_status = status;
  s->thinking = false;
  // No answer can come any more; the notification lets a waiting command see exited instead of
  // running into its timeout.
  s->awaited.clear();
  s->changed.notify_all();
}

// Ends the session's engine through END, or kills it when it does not end in time.
void end_engine(Session& s, std::unique_lock<std::mutex>& lock) {
  // Covers a failed spawn too, which leaves the pid at -1.
  if (s.process.pid <= 0) return;
  if (!s.exited) {
    send(s, "END");
    close_input(s.process);
    // The wait releases the mutex, which the reader needs to set exited.
    s.changed.wait_for(lock, END_TIMEOUT, [&] { return s.exited; });
    if (!s.exited) kill_engine(s.process);
  }
  // Moved out so that the thread is joined just once, and joined without the lock: the reader
  // takes the mutex at its end, and holding it here would block both for good.
  std::thread reader = std::move(s.reader);
  lock.unlock();
  if (reader.joinable()) reader.join();
  lock.lock();
  release_engine(s.process);
  s.exited = true;
}

// Sends a command answered by OK and waits for the answer.
bool command_answered_ok(Session& s, std::unique_lock<std::mutex>& lock, const std::string& command,
                         std::string& error) {
  // The answer is recognised by the counter moving on, as the reader may handle other lines during
  // the wait.
  long long before = s.answers;
  send(s, command);
  s.awaited.push_back(Awaited::OK);
  bool answered =
      s.changed.wait_for(lock, START_TIMEOUT, [&] { return s.answers != before || s.exited; });
  // Tested first, so that an engine that died is reported as ended rather than as silent.
  if (s.exited) {
    error = "the engine ended (exit status " + std::to_string(s.exit_status) + ") after " + command;
    return false;
  }
  if (!answered) {
    error = "the engine did not answer " + command;
    return false;
  }
  if (!s.last_answer_ok) {
    error = "the engine refused " + command + ": " + s.last_error;
    return false;
  }
  return true;
}

// Needs a session whose former engine is released. What was learned about supported commands is
// forgotten with the old process.
bool start_engine(Session& s, std::string& error) {
  if (!spawn_engine(s.process, config.engine_program, config.learning_folder, error)) {
    error = "could not start the engine: " + error;
    return false;
  }
  // Must come before the reader starts, because the reader sets it to true when the engine ends.
  s.exited = false;
  s.exit_status = 0;
  s.awaited.clear();
  s.moves_to_discard = 0;
  s.forbid_support = -1;
  s.stop_support = -1;
  s.reader = std::thread(read_engine, &s);
  return true;
}

std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Reads the game settings of a request; false with a message for the person.
bool parse_settings(const std::string& body, Settings& settings, std::string& error) {
  // An empty body means all defaults. With exceptions switched off, broken JSON gives a discarded
  // value, tested next.
  json request = trimmed(body).empty() ? json::object() : json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    error = "the request is not a JSON object";
    return false;
  }
  // A missing key keeps the default and counts as success; 15.0 is refused because it is not an
  // integer in JSON terms.
  auto integer = [&](const char* key, int& value) {
    if (!request.contains(key)) return true;
    const json& field = request[key];
    // The bounds lie within int, so the conversion below keeps the value.
    if (!field.is_number_integer() || field.get<long long>() < -1000000000LL ||
        field.get<long long>() > 1000000000LL) {
      error = std::string(key) + " must be a whole number";
      return false;
    }
    value = field.get<int>();
    return true;
  };
  if (!integer("size", settings.size) || !integer("rule", settings.rule) ||
      !integer("turn_ms", settings.turn_ms)) {
    return false;
  }
  if (!size_is_offered(settings.size)) {
    error = "size must be 15 or 20";
    return false;
  }
  if (!rule_is_offered(settings.rule)) {
    error = "rule must be 0 (freestyle), 1 (exact five), 4 (renju) or 8 (caro)";
    return false;
  }
  if (settings.turn_ms < SHORTEST_TURN_MS || settings.turn_ms > LONGEST_TURN_MS) {
    error = "turn_ms (time per move) must be from " + std::to_string(SHORTEST_TURN_MS) + " to " +
            std::to_string(LONGEST_TURN_MS) + " milliseconds";
    return false;
  }
  if (request.contains("first")) {
    const json& first = request["first"];
    // A value that is not a text equals neither word and is refused as well.
    if (first != "you" && first != "engine") {
      error = "first must be \"you\" or \"engine\"";
      return false;
    }
    settings.engine_first = first == "engine";
  }
  settings.position.clear();
  if (request.contains("position")) {
    if (!request["position"].is_string()) {
      error = "position must be a text of moves x,y";
      return false;
    }
    std::string text = request["position"].get<std::string>();
    // Six characters hold the longest move with its separator, "19,19 ", so 400 moves take 2400.
    if (text.size() > LONGEST_POSITION * 6) {
      error = "position is too long";
      return false;
    }
    for (char& c : text) {
      if (c == ';' || c == '\n' || c == '\t' || c == '\r') c = ' ';
    }
    std::size_t at = 0;
    // "7,7;8,8" has become "7,7 8,8": the first word runs from 0 to 3, the next starts at 4 and
    // has no blank after it, so at becomes npos and the search ends the loop.
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
      std::size_t end = text.find(' ', at);
      std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      Cell cell;
      if (!parse_cell(word, cell)) {
        error = "position: \"" + word.substr(0, 20) + "\" is not a move x,y";
        return false;
      }
      settings.position.push_back(cell);
      at = end;
    }
  }
  return true;
}

// Lays out the settings' game and its opening position; false with a message when the position
// does not fit the board or is already decided.
bool build_game(const Settings& settings, Game& game, std::string& error) {
  game = new_game(settings.size, settings.rule);
  for (Cell cell : settings.position) {
    // Both tests must precede place, which writes to the cell unchecked.
    if (!on_board(game, cell.x, cell.y)) {
      error = "position: " + cell_text(cell) + " is off the board";
      return false;
    }
    if (cell_at(game, cell.x, cell.y) != 0) {
      error = "position: " + cell_text(cell) + " is played twice";
      return false;
    }
    place(game, cell.x, cell.y);
    // winning_line reads the colour from the board, so the stone has to be placed first.
    if (!winning_line(game, cell.x, cell.y).empty()) {
      error = "position: " + cell_text(cell) + " already completes five";
      return false;
    }
  }
  if (board_full(game)) {
    error = "position: the board is full";
    return false;
  }
  return true;
}

// Tells the engine the game's settings and its position, and lets it move when it is its turn.
void begin_game(Session& s) {
  // Called with the lock held, after the engine has accepted START or RESTART and s.game holds the
  // new game. The INFO lines queue no awaited answer.
  const Settings& settings = s.settings;
  send(s, "INFO timeout_turn " + std::to_string(settings.turn_ms));
  send(s, "INFO timeout_match 0");
  send(s, "INFO time_left 2147483647");
  send(s, "INFO max_memory " + std::to_string(config.engine_memory));
  send(s, "INFO game_type 0");
  send(s, "INFO rule " + std::to_string(settings.rule));
  send(s, "INFO show_detail 3");
  if (!config.learning_folder.empty()) send(s, "INFO folder " + config.learning_folder);
  s.over = false;
  s.winner.clear();
  s.reason.clear();
  s.win_line.clear();
  s.forbidden.clear();
  s.report = {};
  s.last_report = {};
  s.messages.clear();
  s.engine_known = 0;
  // With an opening position the engine takes the side to move.
  s.engine_color = !s.game.stones.empty()  ? side_to_move(s.game)
                   : settings.engine_first ? BLACK
                                           : WHITE;
  // Only an empty board with the person to begin gets here, since a position always gives the
  // engine the side to move. The engine then hears nothing of the game until the first move.
  if (side_to_move(s.game) != s.engine_color) {
    ask_forbidden(s);
    return;
  }
  if (s.game.stones.empty()) {
    send(s, "BEGIN");
  } else {
    send(s, "BOARD");
    for (const Stone& stone : s.game.stones) {
      // The last number tells whose stone it is: 1 for the engine's own, 2 for the person's.
      send(s, cell_text({stone.x, stone.y}) + (stone.color == s.engine_color ? ",1" : ",2"));
    }
    send(s, "DONE");
  }
  s.engine_known = s.game.stones.size();
  think(s);
}

std::string new_board_id() {
  static std::mutex mutex;
  static std::random_device device;
  static std::mt19937_64 generator(device());
  // The generator is shared by all request threads and changes with each use.
  std::lock_guard lock(mutex);
  // Sixteen hexadecimal digits and the closing zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

std::shared_ptr<Session> find_board(const std::string& id) {
  std::lock_guard lock(registry_mutex);
  auto found = registry.find(id);
  // The caller gets a share in the session, so it stays alive even if the board is removed
  // meanwhile.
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
  // Status 0 is no HTTP status; it only tells the caller to go on.
  return {0, {}};
}

// Runs act on a known, playable board under its lock, as a request on it; else the refusal.
template <typename Act>
Reply on_playable_board(const std::string& id, Act act) {
  auto session = find_board(id);
  if (!session) return unknown_board(id);
  std::lock_guard lock(session->mutex);
  // Counts as use even when the request is then refused.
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
  // The board must already be out of the registry, so that no new request finds it while its
  // engine ends.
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
  // Set before the session enters the registry: until then no other thread can see it, so no lock
  // is needed.
  session->busy = true;
  {
    // The count and the insertion share one lock, otherwise two requests could both take the last
    // place. Boards still starting count too.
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
  // The slow start runs without the registry lock, so other boards play on.
  std::unique_lock lock(session->mutex);
  if (!start_engine(*session, error) ||
      !command_answered_ok(*session, lock, "START " + std::to_string(session->game.size), error)) {
    end_engine(*session, lock);
    // Let go before remove_board takes the registry lock; taking them in the other order could
    // deadlock with close_board.
    lock.unlock();
    remove_board(session->id);
    return error_reply(503, error);
  }
  session->busy = false;
  begin_game(*session);
  return {201, state_json(*session)};
}

Reply board_state(const std::string& id) {
  auto session = find_board(id);
  if (!session) return unknown_board(id);
  std::lock_guard lock(session->mutex);
  // Asking for the state counts as use, so a page that keeps asking keeps its board from being
  // ended as idle. No check for busy or a dead engine: the state is shown in either case.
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
  // Compared as long long, so a huge number is refused before the conversion to int could change
  // it.
  if (x < 0 || y < 0 || x >= s.game.size || y >= s.game.size) {
    return error_reply(400, "(" + std::to_string(x) + "," + std::to_string(y) +
                                ") is off the board: x and y run from 0 to " +
                                std::to_string(s.game.size - 1));
  }
  Cell cell{static_cast<int>(x), static_cast<int>(y)};
  if (s.over) return error_reply(409, "the game is over: take back or start a new game");
  if (s.thinking) return error_reply(409, "the engine is thinking: wait for its move");
  if (cell_at(s.game, cell.x, cell.y) != 0) {
    return error_reply(409, cell_text(cell) + " is taken");
  }
  // Tried on a copy, because the move may still be refused.
  Game after = s.game;
  place(after, cell.x, cell.y);
  bool makes_five = !winning_line(after, cell.x, cell.y).empty();
  for (Cell forbidden : s.forbidden) {
    // Black may take a forbidden point that completes five. An engine playing white means that the
    // person is black.
    if (forbidden == cell && !makes_five && s.engine_color == WHITE) {
      return error_reply(409, cell_text(cell) + " is forbidden to black under renju");
    }
  }
  place(s.game, cell.x, cell.y);
  finish_if_decided(s, s.game.stones.back());
  s.forbidden.clear();
  // The move that ends the game is not sent, so engine_known stays one behind the list; take_back
  // relies on this.
  if (s.over) return {200, state_json(s)};
  send(s, "TURN " + cell_text(cell));
  s.engine_known = s.game.stones.size();
  think(s);
  return {200, state_json(s)};
}

Reply take_back(const std::string& id) {
  return on_playable_board(id, [](Session& s) {
    if (s.thinking) return error_reply(409, "the engine is thinking: wait for its move");
    // Back to the person's last move, so that it is their turn again.
    std::size_t keep = s.game.stones.size();
    while (keep > 0 && s.game.stones[keep - 1].color == s.engine_color) --keep;
    // Reached when all stones are the engine's, as after its opening move.
    if (keep == 0) return error_reply(409, "there is no move of yours to take back");
    --keep;
    while (s.game.stones.size() > keep) {
      const Stone& last = s.game.stones.back();
      // Only stones the engine was told are taken back there. After a winning ninth stone with
      // engine_known 8, nothing is sent; with 8 stones all known and the engine's on top, two
      // TAKEBACK lines go out and 6 stones remain.
      if (s.game.stones.size() <= s.engine_known) {
        send(s, "TAKEBACK " + cell_text({last.x, last.y}));
        s.awaited.push_back(Awaited::OK);
      }
      take_back_last(s.game);
    }
    s.engine_known = std::min(s.engine_known, s.game.stones.size());
    s.over = false;
    s.winner.clear();
    s.reason.clear();
    s.win_line.clear();
    s.last_report = {};
    ask_forbidden(s);
    return Reply{200, state_json(s)};
  });
}

Reply restart_board(const std::string& id, const std::string& request_body) {
  auto session = find_board(id);
  if (!session) return unknown_board(id);
  Settings settings;
  Game game;
  std::string error;
  // Checked into local copies before the lock, so a bad request leaves the running game untouched.
  if (!parse_settings(request_body, settings, error) || !build_game(settings, game, error)) {
    return error_reply(400, error);
  }
  std::unique_lock lock(session->mutex);
  Session& s = *session;
  s.last_request = Clock::now();
  if (s.busy) return error_reply(409, "the board is busy starting or ending its engine");
  // command_answered_ok and end_engine let the lock go while they wait; busy keeps moves and
  // closing out during that time.
  s.busy = true;
  std::string command;
  if (!engine_alive(s)) {
    // A new engine for a board whose engine died.
    end_engine(s, lock);
    // The old engine has been reaped and its reader joined by now, so process and reader are free
    // for the new one.
    if (!start_engine(s, error)) {
      s.busy = false;
      return error_reply(503, error);
    }
    command = "START " + std::to_string(settings.size);
  } else {
    // A think in progress still answers its move, which belongs to the old game.
    if (s.thinking) ++s.moves_to_discard;
    s.thinking = false;
    // s.game is still the old game here. RESTART keeps the board size, so another size needs
    // START.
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
  // Taken over only after the engine has agreed to the new game.
  s.settings = settings;
  s.game = game;
  begin_game(s);
  return {200, state_json(s)};
}

Reply stop_thinking(const std::string& id) {
  return on_playable_board(id, [](Session& s) {
    if (!s.thinking) return error_reply(409, "the engine is not thinking");
    // Nothing is queued for this command: the MOVE already awaited is its answer, and the board
    // goes on thinking until it comes.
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
    // busy belongs to the session, so its own lock is needed to read it.
    std::lock_guard session_lock(found->second->mutex);
    if (found->second->busy)
      return error_reply(409, "the board is busy starting or ending its engine");
    session = found->second;
    registry.erase(found);
  }
  // Done after both locks are released, since waiting for the engine can take seconds and would
  // hold up every other board.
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
      // A thinking or busy board is never idle, however long ago its last request was.
      if (!s.busy && !s.thinking && s.last_request < limit) {
        // Copied before the erase, which could otherwise drop the last share and destroy the
        // session while its mutex is held.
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
  // One after the other, so each engine that does not heed END can add up to two seconds before it
  // is killed.
  for (const auto& session : all) close_session(session);
}

}  // namespace board
