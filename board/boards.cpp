/*
 * Serves the requests on boards: each finds a Session in the shared registry, locks that session's
 * own mutex, checks or changes its game and, in most cases, answers the whole state as JSON. Where
 * a thread holds both locks it takes registry_mutex first. Engines start and end without
 * registry_mutex held, since that can take seconds, and a session whose lock is given up in the
 * middle of such a wait is marked busy. Engine moves arrive later on the session's reader thread,
 * so a reply often shows a think that has only begun. configure_boards has to come before the
 * first request.
 */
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
// Never take this while holding a session's mutex: close_board and end_idle_boards lock the other
// way round, and the two orders together could deadlock.
std::mutex registry_mutex;
// Shared ownership lets a request that has already found its session finish with it after another
// thread erased it here.
std::map<std::string, std::shared_ptr<Session>> registry;

Reply error_reply(int status, const std::string& message) {
  return {status, {{"error", message}}};
}

json cells_json(const std::vector<Cell>& cells) {
  // Begins as an array so that no cells give [] and not null.
  json list = json::array();
  for (Cell cell : cells) list.push_back({cell.x, cell.y});
  return list;
}

// What the engine has not reported is left out, but "line" is always there: an empty report gives
// {"line": []}.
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
    // Presence is tested, not the value, so a win rate of 0 or 0 visits is still written.
    if (c.winrate) candidate["winrate"] = *c.winrate;
    if (!c.eval.empty()) candidate["eval"] = c.eval;
    if (c.visits) candidate["visits"] = *c.visits;
    candidates.push_back(candidate);
  }
  return {{"on", a.on},     {"running", a.running},     {"move", a.position},
          {"side", a.side}, {"candidates", candidates}, {"note", a.note}};
}

// The referee's verdict on each move of the line, worked out once for each move.
void judge_line(Session& s) {
  // Replayed from the empty board on a game of its own, because s.game may show only the first
  // moves of the line.
  Game game = new_game(s.game.size, s.game.rule);
  for (int node : s.tree.line) {
    TreeMove& move = s.tree.nodes[static_cast<std::size_t>(node)];
    place(game, move.stone.x, move.stone.y);
    // The stone is placed before this test, as the moves after it need the full position; only the
    // costly verdict is skipped. It can be kept because the path from the root to a node fixes its
    // position.
    if (move.judged) continue;
    move.proven = proven_result(game);
    move.judged = true;
  }
}

json proven_json(const std::optional<ProvenResult>& proven) {
  if (!proven) return json();
  return {{"winner", proven->winner == BLACK ? "black" : "white"}, {"moves", proven->moves}};
}

const char* report_kind_name(ReportKind kind) {
  return kind == ReportKind::MOVE ? "move" : kind == ReportKind::ANALYSIS ? "analysis" : "none";
}

// Call with the session's mutex held: it reads everything and also writes verdicts into the tree.
// "moves" covers the whole line while "stones" stops at the position shown, so after stepping to
// move 3 of 10 they hold 10 and 3 entries.
json state_json(Session& s) {
  judge_line(s);
  json stones = json::array();
  for (const Stone& stone : s.game.stones) stones.push_back({stone.x, stone.y, stone.color});
  json moves = json::array();
  json winrates = json::array();
  json nodes = json::array();
  json alternatives = json::array();
  // Trails one move behind node, so its children are node and the moves that could have been
  // played in its place.
  int before = ROOT;
  for (int node : s.tree.line) {
    const TreeMove& move = s.tree.nodes[static_cast<std::size_t>(node)];
    moves.push_back({move.stone.x, move.stone.y, move.stone.color, move_by_name(move.by)});
    // A proven result is a certain win or loss, whatever the engine made of it.
    std::optional<double> rate = move.black_winrate;
    // The rate is black's chance, so a proven win for white is 0.0.
    if (move.proven) rate = move.proven->winner == BLACK ? 1.0 : 0.0;
    // A move without a rate gets null, so that index i stays the same move in moves, winrates,
    // line_nodes and alternatives.
    winrates.push_back(rate ? json(*rate) : json());
    nodes.push_back(node);
    json others = json::array();
    for (int other : s.tree.nodes[static_cast<std::size_t>(before)].children) {
      const Stone& stone = s.tree.nodes[static_cast<std::size_t>(other)].stone;
      if (other != node) others.push_back({other, stone.x, stone.y});
    }
    alternatives.push_back(others);
    before = node;
  }
  std::optional<std::size_t> start = variation_start(s.tree);
  json variation = json();
  // "from" counts moves from 1: a variation starting at line[4] is reported as from 5, with the
  // node of that fifth move.
  if (start) variation = {{"from", *start + 1}, {"node", s.tree.line[*start]}};
  // The first match wins: a dead engine hides a finished game, and a finished game hides a think.
  std::string status = !engine_alive(s) ? "engine_dead"
                       : s.over         ? "over"
                       : s.thinking     ? "thinking"
                                        : "your_turn";
  const TreeMove& shown = s.tree.nodes[static_cast<std::size_t>(shown_node(s))];
  // "thinking" is the think in progress, "last_thinking" the report stored with the move shown.
  // "stop_supported" stays null while stop_support is negative, which is how start_engine sets it.
  // "proven" relies on judge_line having run above.
  json state = {{"id", s.id},
                {"size", s.game.size},
                {"rule", s.game.rule},
                {"turn_ms", s.settings.turn_ms},
                {"engine_color", s.engine_color},
                {"stones", stones},
                {"moves", moves},
                {"shown", s.game.stones.size()},
                {"winrates", winrates},
                {"line_nodes", nodes},
                {"alternatives", alternatives},
                {"main_moves", main_moves(s.tree)},
                {"variation", variation},
                {"unsaved", s.unsaved},
                {"analysis", analysis_json(s.analysis)},
                {"status", status},
                {"forbidden", cells_json(s.forbidden)},
                {"stop_supported", s.stop_support < 0 ? json() : json(s.stop_support == 1)},
                {"thinking", report_json(s.report)},
                {"last_thinking", report_json(shown.report)},
                {"last_thinking_kind", report_kind_name(shown.report_kind)},
                {"proven", proven_json(s.game.stones.empty() ? std::nullopt : shown.proven)},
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

// The 64-bit draw is written as 16 hexadecimal digits padded with zeros, so 255 ends in ff after
// 14 zeros; the 17th byte is the terminator. Each draw changes the shared generator, hence the
// mutex.
std::string new_board_id() {
  static std::mutex mutex;
  static std::random_device device;
  static std::mt19937_64 generator(device());
  std::lock_guard lock(mutex);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

// Gives null for an unknown id. The registry lock is gone on return, so the caller can lock the
// session without holding both; the board may have been closed by then, which engine_alive shows.
std::shared_ptr<Session> find_board(const std::string& id) {
  std::lock_guard lock(registry_mutex);
  auto found = registry.find(id);
  return found == registry.end() ? nullptr : found->second;
}

// The id comes from the request and can have any length, so only 32 characters of it are echoed.
Reply unknown_board(const std::string& id) {
  return error_reply(404, "unknown board " + id.substr(0, 32) + " (it was closed, or ended after " +
                              std::to_string(config.idle_seconds) +
                              " s without use): start a new game");
}

// The checks every request on a running game makes first; status 0 when it may go on.
Reply refuse_unless_playable(const Session& s) {
  // end_engine and command_answered_ok give up the session's lock while they wait, so holding that
  // lock does not prove the board is settled. This goes before the engine check, because a board
  // still starting may have no live engine yet.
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
  // Act runs under a plain guard, so it must not wait for the engine: the reader thread needs this
  // same mutex to deliver an answer.
  std::lock_guard lock(session->mutex);
  // Set before the refusal, so even a refused request counts as use for end_idle_boards.
  session->last_request = Clock::now();
  Reply refused = refuse_unless_playable(*session);
  if (refused.status != 0) return refused;
  return act(*session);
}

void remove_board(const std::string& id) {
  std::lock_guard lock(registry_mutex);
  registry.erase(id);
}

// Callers first take the session out of the registry and let go of registry_mutex, because
// end_engine can wait two seconds for the engine and then joins the reader thread.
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
  // Checked first, so that a bad request takes no place in the registry and starts no process.
  if (!parse_settings(request_body, session->settings, error) ||
      !build_game(session->settings, session->game, error)) {
    return error_reply(400, error);
  }
  // Set before the session is registered: from then on others can find it, and busy makes them
  // hold off and keeps end_idle_boards away while the engine starts.
  session->busy = true;
  {
    // Counting and inserting share one lock, so two requests cannot both take the last place: with
    // max_engines 4, a fifth board gets 429.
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
  // START is sent only if the process started. The wait for its answer releases the lock, which
  // lets the reader thread record the OK.
  if (!start_engine(*session, config, error) ||
      !command_answered_ok(*session, lock, "START " + std::to_string(session->game.size), error)) {
    end_engine(*session, lock);
    // Unlocked before remove_board takes registry_mutex, to keep the lock order.
    lock.unlock();
    remove_board(session->id);
    return error_reply(503, error);
  }
  session->busy = false;
  // Sends the settings and, when the engine is to move, asks for its move without waiting, so the
  // reply may already say "thinking".
  begin_game(*session, config);
  return {201, state_json(*session)};
}

// Does not refuse a busy board or a dead engine: the game stays readable, with "engine_dead" as
// its status. Asking for the state also counts as use.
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
  // With exceptions off, malformed text gives a discarded value, which the check below turns into
  // a 400.
  json request = json::parse(request_body, nullptr, false);
  std::unique_lock lock(session->mutex);
  Session& s = *session;
  s.last_request = Clock::now();
  // The order matters: request["x"] is reached only once the key is known to be there, as [] on a
  // missing key would insert it.
  if (request.is_discarded() || !request.is_object() || !request.contains("x") ||
      !request.contains("y") || !request["x"].is_number_integer() ||
      !request["y"].is_number_integer()) {
    return error_reply(400, "a move is {\"x\": column, \"y\": row}, whole numbers from 0");
  }
  Reply refused = refuse_unless_playable(s);
  if (refused.status != 0) return refused;
  long long x = request["x"].get<long long>();
  long long y = request["y"].get<long long>();
  // Compared as long long before narrowing to int; 4294967296 could otherwise turn into column 0.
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
  // The person's forbidden move is refused and the game goes on, whereas on_engine_move lets the
  // engine's stand and ends the game with a win for the person.
  if (side_to_move(s.game) == BLACK && is_forbidden_to_black(s.game, cell.x, cell.y)) {
    return error_reply(409, point_name(s.game.size, cell) + " is forbidden to black under renju");
  }
  // Comes after every check, so a refused move leaves a running analysis alone.
  stop_analysis(s);
  // Read before play_shown alters the line and the tree; "played" below is worked out from these
  // values.
  std::size_t shown = s.game.stones.size();
  bool browsing = shown < s.tree.line.size();
  int next = browsing ? s.tree.line[shown] : ROOT;
  std::size_t made = s.tree.nodes.size();
  play_shown(s, cell, MoveBy::PERSON);
  judge_position(s);
  s.forbidden.clear();
  // The engine answers only a move that ends the line: one into a line that goes on is a step.
  bool at_end = s.game.stones.size() == s.tree.line.size();
  // With analysis on, the engine does not reply with moves, so the person can play both sides.
  if (s.analysis.on || s.over || !at_end) {
    mark_forbidden(s);
    follow_with_analysis(s);
  } else {
    // The engine takes the side to move here, whichever colour it had before.
    ask_engine_move(s);
  }
  json state = state_json(s);
  // An unchanged node count means the move was already in the tree: "next" if it is how the line
  // went on, "known" if another branch. With 4 of 10 moves shown, repeating move 5 is "next", and
  // a move new to the tree is a "variation".
  state["played"] = s.tree.nodes.size() == made ? (shown_node(s) == next ? "next" : "known")
                    : browsing                  ? "variation"
                                                : "end";
  return {200, state};
}

Reply take_back(const std::string& id) {
  return on_playable_board(id, [](Session& s) {
    if (s.thinking) return error_reply(409, "the engine is thinking: wait for its move");
    std::size_t shown = s.game.stones.size();
    if (shown < s.tree.line.size()) {
      return error_reply(409, "take back works at the end of the line, and this is move " +
                                  std::to_string(shown) + " of " +
                                  std::to_string(s.tree.line.size()) +
                                  ": step to the end, or play here for a new variation");
    }
    // Back before the person's last move on the board, so that it is their turn again.
    std::size_t keep = shown;
    // For person, engine, person, engine, keep falls from 4 to 3, where the person's move is
    // found, and the decrement after the loop makes it 2. Given moves are passed over, so a line
    // without a move of the person ends at 0 and is refused.
    while (keep > 0 &&
           s.tree.nodes[static_cast<std::size_t>(s.tree.line[keep - 1])].by != MoveBy::PERSON) {
      --keep;
    }
    if (keep == 0) return error_reply(409, "there is no move of yours to take back");
    --keep;
    stop_analysis(s);
    // The moves taken back go, but for those that other lines go on from.
    int kept = node_at(s.tree, keep);
    // Runs from the last move back to index keep, so a node is looked at after its successor on
    // the line is gone; children still there belong to other lines. The break then also saves the
    // moves before it, which lead to that node.
    for (std::size_t i = s.tree.line.size(); i-- > keep;) {
      int node = s.tree.line[i];
      if (!s.tree.nodes[static_cast<std::size_t>(node)].children.empty()) break;
      remove_moves(s.tree, node);
    }
    // Follow comes first, because show_moves lays its stones from the tree's line.
    follow(s.tree, kept);
    show_moves(s, keep);
    s.unsaved = true;
    // This and the analysis depend on s.over, which show_moves has just set.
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
    // Both ends are allowed: 0 shows the empty board, the line's length its last move.
    if (move < 0 || move > static_cast<long long>(s.tree.line.size())) {
      return error_reply(400, "move " + std::to_string(move) + " is not in the line: it has " +
                                  std::to_string(s.tree.line.size()) + " moves");
    }
    if (s.thinking) return error_reply(409, "the engine is thinking: wait for its move");
    // Nothing changes, so a running analysis is not started over.
    if (static_cast<std::size_t>(move) == s.game.stones.size()) return Reply{200, state_json(s)};
    stop_analysis(s);
    // Stepping moves only the position shown; the line and the tree stay, so the game does not
    // become unsaved.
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
    // Only 0, set once the engine has answered YXNBEST with UNKNOWN, refuses; the initial -1 lets
    // the first analysis find out.
    if (on && s.nbest_support == 0) {
      return error_reply(409, "this engine cannot analyse: it does not know YXNBEST");
    }
    if (on == s.analysis.on) return Reply{200, state_json(s)};
    s.analysis.on = on;
    // Serves both directions: it stops what runs, clears the candidates, and starts anew only if
    // analysis is now on.
    follow_with_analysis(s);
    return Reply{200, state_json(s)};
  });
}

namespace {

// The players as SGF names them, when the main line shows who played which side.
void name_players(const Session& s, GameInfo& info) {
  // One name from the file is enough to leave both as they are.
  if (!info.black.empty() || !info.white.empty()) return;
  int engine = 0, person = 0;  // the colours they played, 3 for both
  // First children form the main line, so this walk does not depend on the variation being shown.
  for (int node = ROOT; !s.tree.nodes[static_cast<std::size_t>(node)].children.empty();) {
    node = s.tree.nodes[static_cast<std::size_t>(node)].children.front();
    const TreeMove& move = s.tree.nodes[static_cast<std::size_t>(node)];
    if (move.by == MoveBy::ENGINE) engine |= move.stone.color;
    if (move.by == MoveBy::PERSON) person |= move.stone.color;
  }
  // The colours act as bits. Names are given only if the engine played exactly one colour and the
  // person none of that colour; a person who took over the engine's side for even one move leaves
  // both names empty.
  if (engine == 0 || engine == 3 || (person & engine) != 0) return;
  std::string& engine_name = engine == BLACK ? info.black : info.white;
  std::string& person_name = engine == BLACK ? info.white : info.black;
  engine_name = "pbrain-lorvix";
  person_name = "Player";
}

// The result of the main line, when it ends decided; else what the file said.
void judge_main_line(const Session& s, GameInfo& info) {
  // Replayed on a separate board, since s.game may show a variation or stop before the end.
  Game game = new_game(s.game.size, s.game.rule);
  for (int node = ROOT; !s.tree.nodes[static_cast<std::size_t>(node)].children.empty();) {
    node = s.tree.nodes[static_cast<std::size_t>(node)].children.front();
    const Stone& stone = s.tree.nodes[static_cast<std::size_t>(node)].stone;
    place(game, stone.x, stone.y);
  }
  if (game.stones.empty()) return;
  const Stone& last = game.stones.back();
  // Tested before the full board, because the stone that fills the last point can also win. The
  // winner is the colour of the last stone.
  if (!winning_line(game, last.x, last.y).empty()) {
    info.result = last.color == BLACK ? "B+" : "W+";
  } else if (board_full(game)) {
    info.result = "0";
  }
}

}  // namespace

// A dead engine does not stop a game from being saved. On a refusal text is left untouched.
Reply game_file(const std::string& id, const std::string& format, std::string& text) {
  auto session = find_board(id);
  if (!session) return unknown_board(id);
  std::lock_guard lock(session->mutex);
  Session& s = *session;
  s.last_request = Clock::now();
  GameFile game;
  game.size = s.game.size;
  game.rule = s.game.rule;
  if (format == "psq") {
    // The line shown, as a .psq holds one line.
    std::vector<Cell> line;
    // Goes through the whole line, including moves after the position shown.
    for (int node : s.tree.line) {
      const Stone& stone = s.tree.nodes[static_cast<std::size_t>(node)].stone;
      line.push_back({stone.x, stone.y});
    }
    game.moves = single_line(line);
    text = write_psq(game);
  } else {
    // Every move before the moves after it, siblings in their order.
    std::vector<std::pair<int, int>> pending;  // a node and its parent's index in the file
    const std::vector<int>& first = s.tree.nodes[ROOT].children;
    // The stack gives back the last entry first, so siblings are pushed in reverse. A first move A
    // with replies B and C is written as A with parent -1, then B and C with parent 0; all that
    // follows B comes before C.
    for (auto it = first.rbegin(); it != first.rend(); ++it) pending.push_back({*it, -1});
    while (!pending.empty()) {
      auto [node, parent] = pending.back();
      pending.pop_back();
      const TreeMove& move = s.tree.nodes[static_cast<std::size_t>(node)];
      game.moves.push_back({{move.stone.x, move.stone.y}, parent, 0});
      // Parents are named by their index in the file, which differs from the node's number in the
      // tree.
      int index = static_cast<int>(game.moves.size()) - 1;
      for (auto it = move.children.rbegin(); it != move.children.rend(); ++it) {
        pending.push_back({*it, index});
      }
    }
    game.info = s.info;
    // Names and result go into the copy, so the session's own info stays as it was.
    name_players(s, game.info);
    judge_main_line(s, game.info);
    text = write_sgf(game);
  }
  s.unsaved = false;
  return {200, {}};
}

Reply change_variation(const std::string& id, const std::string& request_body) {
  json request = json::parse(request_body, nullptr, false);
  return on_playable_board(id, [&](Session& s) {
    const char* usage =
        "a variation is changed by {\"enter\": node}, {\"leave\": true}, {\"promote\": true} "
        "or {\"delete\": true}";
    // Exactly one key, so that a request cannot ask for two changes at once.
    if (request.is_discarded() || !request.is_object() || request.size() != 1) {
      return error_reply(400, usage);
    }
    if (s.thinking) return error_reply(409, "the engine is thinking: wait for its move");
    // The value must be true: {"leave": false} counts as not asked and ends in the usage message.
    auto asked = [&](const char* key) {
      return request.contains(key) && request[key].is_boolean() && request[key].get<bool>();
    };
    std::size_t shown = s.game.stones.size();
    std::optional<std::size_t> start = variation_start(s.tree);
    if (request.contains("enter")) {
      if (!request["enter"].is_number_integer()) return error_reply(400, usage);
      long long node = request["enter"].get<long long>();
      // The upper bound is tested before the cast, as a larger number could narrow to the node of
      // some other move.
      if (node < 0 || node > 1000000000LL || !is_move(s.tree, static_cast<int>(node))) {
        return error_reply(400, "the game has no move " + std::to_string(node));
      }
      stop_analysis(s);
      follow(s.tree, static_cast<int>(node));
      show_moves(s, depth_of(s.tree, static_cast<int>(node)));
    } else if (asked("leave") || asked("promote") || asked("delete")) {
      if (!start) return error_reply(409, "the line shown is the main line: no variation");
      // Both nodes are read from the line before the tree or the line changes: the variation's
      // first move and the move it branches from.
      int first = s.tree.line[*start];
      int parent = node_at(s.tree, *start);
      stop_analysis(s);
      if (asked("promote")) {
        promote(s.tree, first);
      } else {
        if (asked("delete")) remove_moves(s.tree, first);
        follow(s.tree, parent);
        // Leaving goes to the branching point. Deleting goes back only if needed: with the
        // variation starting after 5 moves, a position at move 8 falls back to 5, one at move 3
        // stays.
        shown = asked("delete") ? std::min(shown, *start) : *start;
      }
      if (!asked("leave")) s.unsaved = true;
      show_moves(s, shown);
    } else {
      return error_reply(400, usage);
    }
    mark_forbidden(s);
    follow_with_analysis(s);
    return Reply{200, state_json(s)};
  });
}

Reply restart_board(const std::string& id, const std::string& request_body) {
  auto session = find_board(id);
  if (!session) return unknown_board(id);
  // Read into locals, so that a refused request or a failed engine start leaves the session's game
  // as it was.
  Settings settings;
  Game game;
  std::string error;
  if (!parse_settings(request_body, settings, error) || !build_game(settings, game, error)) {
    return error_reply(400, error);
  }
  std::unique_lock lock(session->mutex);
  Session& s = *session;
  s.last_request = Clock::now();
  // refuse_unless_playable is not used here, since a dead engine is just what a restart can
  // replace.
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
    // Marks the answers still due as discarded, before the new command queues its own OK behind
    // them; a late move is then not taken for one of the new game.
    drop_thinking(s);
    // RESTART keeps the board size, so going from 15 to 19 needs START 19.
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
  // Stored only after the engine agreed, and before begin_game, which builds the tree and the
  // engine's settings from them.
  s.settings = settings;
  s.game = game;
  begin_game(s, config);
  return {200, state_json(s)};
}

// Only asks: the engine still answers with a move, which the reader thread plays later, so this
// reply normally still says "thinking".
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
    // Holding both locks keeps busy from changing between the test and the erase.
    std::lock_guard session_lock(found->second->mutex);
    if (found->second->busy)
      return error_reply(409, "the board is busy starting or ending its engine");
    // This copy keeps the session, and the mutex locked above, alive past the erase.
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
      // A board whose engine is thinking about its move is not idle, but a running analysis does
      // not count as use.
      if (!s.busy && !s.thinking && s.last_request < limit) {
        // Copied before the erase, which would otherwise destroy the session while its mutex is
        // locked.
        idle.push_back(it->second);
        it = registry.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Done without registry_mutex, or each engine's wait would hold up requests on all other boards.
  for (const auto& session : idle) close_session(session);
  return static_cast<int>(idle.size());
}

// Unlike end_idle_boards it also takes boards whose engine is thinking. The registry is emptied
// first, so later requests no longer find them.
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
