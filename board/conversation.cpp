#include "conversation.h"

#include <algorithm>
#include <ctime>

namespace board {

namespace {

constexpr std::size_t MESSAGES_KEPT = 6;
// START may take a while on a loaded machine or under a sanitizer.
constexpr auto START_TIMEOUT = std::chrono::seconds(30);
constexpr auto END_TIMEOUT = std::chrono::seconds(2);
// An analysis runs until it is stopped: the engine gets all the time the protocol can give.
constexpr int ANALYSIS_TURN_MS = 2147483647;
constexpr int CANDIDATES_ASKED = 5;
// Beyond this many stones to take back, a whole position is fewer lines.
constexpr std::size_t LONGEST_TAKE_BACK = 4;

// The date as SGF writes it, 2024-05-01, in UTC.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

void add_message(Session& s, const std::string& text) {
  s.messages.push_back(text.substr(0, 200));
  while (s.messages.size() > MESSAGES_KEPT) s.messages.pop_front();
}

double black_chance(double winrate, int side) {
  return side == BLACK ? winrate : 1.0 - winrate;
}

// EVAL +Mn or -Mn.
bool known_result(const std::string& eval) {
  return eval.size() >= 2 && (eval[0] == '+' || eval[0] == '-') &&
         (eval[1] == 'M' || eval[1] == 'm');
}

// The thinking side's chance. A known result is a certain win or loss whatever win rate stands
// beside it: an engine that finds a win without a search writes 0.5 there.
std::optional<double> judged_chance(const std::optional<double>& winrate, const std::string& eval) {
  if (known_result(eval)) return eval[0] == '+' ? 1.0 : 0.0;
  return winrate;
}

bool same_stone(const Stone& a, const Stone& b) {
  return a.x == b.x && a.y == b.y && a.color == b.color;
}

void tell_turn_time(Session& s, int turn_ms) {
  if (s.engine_turn_ms == turn_ms) return;
  send(s, "INFO timeout_turn " + std::to_string(turn_ms));
  s.engine_turn_ms = turn_ms;
}

// The shown position as the block of BOARD or YXBOARD, own being the engine's colour. A block adds
// to the engine's board: RESTART empties it first.
void send_position(Session& s, const char* command, int own) {
  if (!s.engine_stones_valid || !s.engine_stones.empty()) send_expecting_ok(s, "RESTART");
  send(s, command);
  for (const Stone& stone : s.game.stones) {
    send(s, cell_text(stone.x, stone.y) + (stone.color == own ? ",1" : ",2"));
  }
  send(s, "DONE");
  s.engine_stones = s.game.stones;
  s.engine_own = own;
  s.engine_stones_valid = true;
}

// Brings the engine to the first count shown stones by taking back what it has beyond them, when
// that is all that differs; false when it needs a whole position instead.
bool take_back_to(Session& s, std::size_t count, int own) {
  const std::vector<Stone>& shown = s.game.stones;
  if (!s.engine_stones_valid || s.engine_own != own || s.engine_stones.size() < count ||
      s.engine_stones.size() - count > LONGEST_TAKE_BACK ||
      !std::equal(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(count),
                  s.engine_stones.begin(), same_stone)) {
    return false;
  }
  while (s.engine_stones.size() > count) {
    const Stone& last = s.engine_stones.back();
    send_expecting_ok(s, "TAKEBACK " + cell_text(last.x, last.y));
    s.engine_stones.pop_back();
  }
  return true;
}

std::string winner_name(MoveBy by, int color) {
  if (by != MoveBy::GIVEN) return move_by_name(by);
  return color == BLACK ? "black" : "white";
}

// Thinking lines from here on go to the report of the think in progress.
void begin_think(Session& s, Awaited kind) {
  s.awaited.push_back(kind);
  s.forbidden.clear();
  if (kind == Awaited::MOVE) {
    s.thinking = true;
    s.report = {};
    s.block = {};
  }
}

void on_engine_move(Session& s, Cell cell) {
  s.thinking = false;
  s.last_report = s.report;
  s.report = {};
  s.engine_stones.push_back({cell.x, cell.y, s.engine_own});
  if (!on_board(s.game, cell.x, cell.y) || cell_at(s.game, cell.x, cell.y) != 0) {
    s.over = true;
    s.winner = "you";
    s.reason = "the engine played an illegal move " + (on_board(s.game, cell.x, cell.y)
                                                           ? point_name(s.game.size, cell)
                                                           : cell_text(cell.x, cell.y));
    return;
  }
  bool forbidden = side_to_move(s.game) == BLACK && is_forbidden_to_black(s.game, cell.x, cell.y);
  play_shown(s, cell, MoveBy::ENGINE);
  TreeMove& move = s.tree.nodes[static_cast<std::size_t>(shown_node(s))];
  move.report = s.last_report;
  move.report_kind = ReportKind::MOVE;
  if (auto chance = judged_chance(s.last_report.winrate, s.last_report.eval)) {
    move.black_winrate = black_chance(*chance, s.engine_color);
  }
  judge_position(s);
  if (forbidden) {
    s.over = true;
    s.winner = "you";
    s.reason = "the engine played the forbidden point " + point_name(s.game.size, cell);
  }
  mark_forbidden(s);
}

// The analysis's best move is the engine's report on the analysed position, and its win rate
// the engine's evaluation of it.
void keep_evaluation(Session& s) {
  const Analysis& a = s.analysis;
  if (a.candidates.empty() || (a.node != ROOT && !is_move(s.tree, a.node))) return;
  const Candidate& best = a.candidates.front();
  TreeMove& move = s.tree.nodes[static_cast<std::size_t>(a.node)];
  move.report = {best.move, best.winrate, best.eval, {}, best.visits, {}, best.line};
  move.report_kind = ReportKind::ANALYSIS;
  std::optional<double> chance = judged_chance(best.winrate, best.eval);
  // A move the engine did not search (0 visits) has no win rate of its own, unless its result is
  // known.
  if (best.visits.value_or(1) == 0 && !known_result(best.eval)) {
    move.report.winrate.reset();
    return;
  }
  if (chance && a.node != ROOT) move.black_winrate = black_chance(*chance, a.side);
}

// What an engine's message is about: the move it thinks about, or the position it analyses for
// the side to move there (an analysis's "I" is that side, not the engine's side in the game).
std::string message_context(const Session& s, Awaited head, bool waiting) {
  if (!waiting) return "";
  if (head == Awaited::MOVE) return "move " + std::to_string(s.game.stones.size() + 1) + ": ";
  if (head == Awaited::ANALYSIS) {
    return "analysis after move " + std::to_string(s.analysis.position) + ", " +
           (s.analysis.side == BLACK ? "black" : "white") + " to move: ";
  }
  if (head == Awaited::DISCARDED) return "an ended think: ";
  return "";
}

void pop_awaited(Session& s) {
  if (!s.awaited.empty()) s.awaited.pop_front();
}

void on_engine_line(Session& s, const std::string& text) {
  EngineLine line = read_engine_line(text, Reading::LENIENT);
  Awaited head = s.awaited.empty() ? Awaited::OK : s.awaited.front();
  bool waiting = !s.awaited.empty();
  bool thinks =
      waiting && (head == Awaited::MOVE || head == Awaited::ANALYSIS || head == Awaited::DISCARDED);
  switch (line.kind) {
    case LineKind::MOVE:
      if (!thinks) {
        add_message(s, "unexpected move from the engine: " + text);
        break;
      }
      pop_awaited(s);
      if (head == Awaited::MOVE) {
        on_engine_move(s, line.point);
      } else if (head == Awaited::ANALYSIS) {
        // The engine ended the analysis itself: its search is complete, or it did not search.
        s.engine_stones.push_back({line.point.x, line.point.y, s.engine_own});
        s.analysis.running = false;
        bool searched = std::any_of(s.analysis.candidates.begin(), s.analysis.candidates.end(),
                                    [](const Candidate& c) { return c.visits.value_or(0) > 0; });
        s.analysis.note = searched ? "The engine has finished its analysis of this position."
                                   : "The engine answered without a search (from its book, what "
                                     "it has learned, or a proven win): no win rates here.";
        keep_evaluation(s);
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
      }
      break;
    case LineKind::UNKNOWN:
      if (waiting && head == Awaited::MOVE) {
        // Nothing but YXSTOP is sent while the engine thinks.
        s.stop_support = 0;
        add_message(s, "the engine cannot be stopped early (it does not know YXSTOP)");
      } else if (waiting && head == Awaited::ANALYSIS) {
        pop_awaited(s);
        s.nbest_support = 0;
        s.engine_stones_valid = false;
        s.analysis.running = false;
        s.analysis.on = false;
        add_message(s, "the engine cannot analyse (it does not know YXNBEST)");
      } else if (waiting && head == Awaited::OK) {
        pop_awaited(s);
        ++s.answers;
        s.last_answer_ok = false;
        s.last_error = "UNKNOWN " + line.text;
      }
      break;
    case LineKind::REALTIME_BEST:
    case LineKind::INFO:
      if (thinks && head == Awaited::MOVE) {
        apply_thinking_line(line, s.block, s.report);
      } else if (thinks && head == Awaited::ANALYSIS) {
        s.nbest_support = 1;
        read_candidate_line(line, s.analysis.reading, s.analysis.candidates);
      }
      break;
    case LineKind::MESSAGE:
      add_message(s, message_context(s, head, waiting) + line.text);
      break;
    case LineKind::FORBID:
    case LineKind::REALTIME:
    case LineKind::OTHER:
      break;
  }
}

void read_engine(Session* s) {
  std::string line;
  while (read_line(s->process, line, NO_TIMEOUT)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::lock_guard lock(s->mutex);
    on_engine_line(*s, line);
    s->changed.notify_all();
  }
  int status = wait_for_exit(s->process);
  std::lock_guard lock(s->mutex);
  s->exited = true;
  s->exit_status = status;
  s->thinking = false;
  s->analysis.running = false;
  s->awaited.clear();
  s->changed.notify_all();
}

}  // namespace

const char* move_by_name(MoveBy by) {
  switch (by) {
    case MoveBy::PERSON:
      return "you";
    case MoveBy::ENGINE:
      return "engine";
    case MoveBy::GIVEN:
      break;
  }
  return "given";
}

bool engine_alive(const Session& s) {
  return s.process.pid > 0 && !s.exited;
}

void send(Session& s, const std::string& line) {
  send_line(s.process, line);
}

void send_expecting_ok(Session& s, const std::string& line) {
  send(s, line);
  s.awaited.push_back(Awaited::OK);
}

void judge_position(Session& s) {
  s.over = false;
  s.winner.clear();
  s.reason.clear();
  s.win_line.clear();
  if (s.game.stones.empty()) return;
  const Stone& last = s.game.stones.back();
  std::vector<Cell> five = winning_line(s.game, last.x, last.y);
  if (!five.empty()) {
    s.over = true;
    s.winner = winner_name(s.tree.nodes[static_cast<std::size_t>(shown_node(s))].by, last.color);
    s.reason = "five";
    s.win_line = five;
  } else if (board_full(s.game)) {
    s.over = true;
    s.winner = "draw";
    s.reason = "the board is full";
  }
}

void show_moves(Session& s, std::size_t count) {
  // The line may have changed under the stones shown: they are laid anew.
  s.game = new_game(s.game.size, s.game.rule);
  for (std::size_t i = 0; i < count; ++i) {
    const Stone& next = s.tree.nodes[static_cast<std::size_t>(s.tree.line[i])].stone;
    place(s.game, next.x, next.y);
  }
  judge_position(s);
}

int shown_node(const Session& s) {
  return node_at(s.tree, s.game.stones.size());
}

void play_shown(Session& s, Cell cell, MoveBy by) {
  std::size_t shown = s.game.stones.size();
  std::size_t made = s.tree.nodes.size();
  int node = add_move(s.tree, shown_node(s), {cell.x, cell.y, side_to_move(s.game)}, by);
  if (s.tree.nodes.size() != made) s.unsaved = true;
  // The next move of the line shown keeps the line; any other goes on along its own.
  if (s.tree.line.size() <= shown || s.tree.line[shown] != node) follow(s.tree, node);
  place(s.game, cell.x, cell.y);
}

void mark_forbidden(Session& s) {
  s.forbidden.clear();
  if (s.game.rule == RULE_RENJU && !s.over) s.forbidden = black_forbidden_points(s.game);
}

void ask_engine_move(Session& s) {
  const std::vector<Stone>& shown = s.game.stones;
  int own = side_to_move(s.game);
  s.engine_color = own;
  tell_turn_time(s, s.settings.turn_ms);
  if (!shown.empty() && take_back_to(s, shown.size() - 1, own)) {
    send(s, "TURN " + cell_text(shown.back().x, shown.back().y));
    s.engine_stones.push_back(shown.back());
  } else if (shown.empty()) {
    if (!take_back_to(s, 0, own)) {
      send_expecting_ok(s, "RESTART");
      s.engine_stones.clear();
      s.engine_own = own;
      s.engine_stones_valid = true;
    }
    send(s, "BEGIN");
  } else {
    send_position(s, "BOARD", own);
  }
  begin_think(s, Awaited::MOVE);
}

void drop_thinking(Session& s) {
  for (Awaited& entry : s.awaited) {
    if (entry == Awaited::MOVE || entry == Awaited::ANALYSIS) entry = Awaited::DISCARDED;
  }
  // Its move lands on the engine's board before any command sent from now on.
  if (s.thinking || s.analysis.running) s.engine_stones_valid = false;
  s.thinking = false;
  s.report = {};
  s.analysis.running = false;
}

void stop_analysis(Session& s) {
  if (!s.analysis.running) return;
  keep_evaluation(s);
  send(s, "YXSTOP");
  drop_thinking(s);
}

void follow_with_analysis(Session& s) {
  stop_analysis(s);
  Analysis& a = s.analysis;
  a.candidates.clear();
  a.reading = {};
  a.note.clear();
  a.position = s.game.stones.size();
  a.node = shown_node(s);
  a.side = side_to_move(s.game);
  if (!a.on || s.thinking) return;
  if (s.over) {
    a.note = "The game is decided at this move.";
    return;
  }
  tell_turn_time(s, ANALYSIS_TURN_MS);
  send_position(s, "YXBOARD", a.side);
  send(s, "YXNBEST " + std::to_string(CANDIDATES_ASKED));
  begin_think(s, Awaited::ANALYSIS);
  a.running = true;
}

void end_engine(Session& s, std::unique_lock<std::mutex>& lock) {
  if (s.process.pid <= 0) return;
  if (!s.exited) {
    send(s, "END");
    close_input(s.process);
    s.changed.wait_for(lock, END_TIMEOUT, [&] { return s.exited; });
    if (!s.exited) kill_process(s.process);
  }
  std::thread reader = std::move(s.reader);
  lock.unlock();
  if (reader.joinable()) reader.join();
  lock.lock();
  release_engine(s.process);
  s.exited = true;
}

bool command_answered_ok(Session& s, std::unique_lock<std::mutex>& lock, const std::string& command,
                         std::string& error) {
  long long before = s.answers;
  send(s, command);
  s.awaited.push_back(Awaited::OK);
  bool answered =
      s.changed.wait_for(lock, START_TIMEOUT, [&] { return s.answers != before || s.exited; });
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

bool start_engine(Session& s, const ServerConfig& config, std::string& error) {
  EngineStart start;
  start.program = config.engine_program;
  start.working_directory = config.learning_folder;
  start.own_process_group = true;
  start.capture_errors = false;
  start.reader_thread = true;
  // No engine line the server reads is anywhere near this long.
  start.longest_line = 64 * 1024;
  if (!::start_engine(s.process, start, &error)) {
    error = "could not start the engine: " + error;
    return false;
  }
  s.exited = false;
  s.exit_status = 0;
  s.awaited.clear();
  s.stop_support = -1;
  s.nbest_support = -1;
  s.reader = std::thread(read_engine, &s);
  return true;
}

void begin_game(Session& s, const ServerConfig& config) {
  const Settings& settings = s.settings;
  send(s, "INFO timeout_turn " + std::to_string(settings.turn_ms));
  s.engine_turn_ms = settings.turn_ms;
  send(s, "INFO timeout_match 0");
  send(s, "INFO time_left 2147483647");
  send(s, "INFO max_memory " + std::to_string(config.engine_memory));
  send(s, "INFO game_type 0");
  send(s, "INFO rule " + std::to_string(settings.rule));
  send(s, "INFO show_detail 3");
  if (!config.learning_folder.empty()) send(s, "INFO folder " + config.learning_folder);
  // START or RESTART has just emptied the engine's board.
  s.engine_stones.clear();
  s.engine_stones_valid = true;
  clear_tree(s.tree);
  if (settings.from_file) {
    // Every move of the file's tree; a file names each move's parent before the move.
    std::vector<int> ids;
    std::vector<std::size_t> depths;
    for (const FileMove& move : settings.tree) {
      std::size_t at = static_cast<std::size_t>(move.parent);
      int parent = move.parent < 0 ? ROOT : ids[at];
      std::size_t depth = move.parent < 0 ? 0 : depths[at] + 1;
      Stone stone{move.cell.x, move.cell.y, depth % 2 == 0 ? BLACK : WHITE};
      ids.push_back(add_move(s.tree, parent, stone, MoveBy::GIVEN));
      depths.push_back(depth);
    }
  } else {
    int node = ROOT;
    for (const Stone& stone : s.game.stones) node = add_move(s.tree, node, stone, MoveBy::GIVEN);
  }
  follow(s.tree, ROOT);
  s.info = settings.info;
  if (s.info.date.empty()) s.info.date = today();
  s.unsaved = false;
  s.forbidden.clear();
  s.report = {};
  s.last_report = {};
  s.analysis = {};
  s.messages.clear();
  judge_position(s);
  // A game from a file goes on with the person's move. With an opening position the engine
  // takes the side to move.
  int to_move = side_to_move(s.game);
  s.engine_color = settings.from_file       ? (to_move == BLACK ? WHITE : BLACK)
                   : !s.game.stones.empty() ? to_move
                   : settings.engine_first  ? BLACK
                                            : WHITE;
  s.engine_own = s.engine_color;
  if (s.over || to_move != s.engine_color) {
    mark_forbidden(s);
    return;
  }
  ask_engine_move(s);
}

}  // namespace board
