#include "conversation.h"

namespace board {

namespace {

constexpr std::size_t MESSAGES_KEPT = 6;
// START may take a while on a loaded machine or under a sanitizer.
constexpr auto START_TIMEOUT = std::chrono::seconds(30);
constexpr auto END_TIMEOUT = std::chrono::seconds(2);

void add_message(Session& s, const std::string& text) {
  s.messages.push_back(text.substr(0, 200));
  while (s.messages.size() > MESSAGES_KEPT) s.messages.pop_front();
}

void on_engine_move(Session& s, Cell cell) {
  s.thinking = false;
  s.last_report = s.report;
  s.report = {};
  if (!on_board(s.game, cell.x, cell.y) || cell_at(s.game, cell.x, cell.y) != 0) {
    s.over = true;
    s.winner = "you";
    s.reason = "the engine played an illegal move " + cell_text(cell);
    return;
  }
  place(s.game, cell.x, cell.y);
  s.engine_known = s.game.stones.size();
  finish_if_decided(s, s.game.stones.back());
  ask_forbidden(s);
}

void pop_awaited(Session& s) {
  if (!s.awaited.empty()) s.awaited.pop_front();
}

void on_engine_line(Session& s, const std::string& text) {
  EngineLine line = parse_engine_line(text);
  Awaited head = s.awaited.empty() ? Awaited::OK : s.awaited.front();
  bool waiting = !s.awaited.empty();
  switch (line.kind) {
    case LineKind::MOVE:
      if (!waiting || head != Awaited::MOVE) {
        add_message(s, "unexpected move from the engine: " + text);
        break;
      }
      pop_awaited(s);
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
          if (on_board(s.game, cell.x, cell.y) && cell_at(s.game, cell.x, cell.y) == 0) {
            s.forbidden.push_back(cell);
          }
        }
      }
      break;
    case LineKind::REALTIME_BEST:
    case LineKind::INFO:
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
  s->awaited.clear();
  s->changed.notify_all();
}

}  // namespace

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

void ask_forbidden(Session& s) {
  s.forbidden.clear();
  if (s.game.rule != RULE_RENJU || s.over || s.forbid_support == 0) return;
  send(s, "YXSHOWFORBID");
  s.awaited.push_back(Awaited::FORBID);
}

void think(Session& s) {
  s.thinking = true;
  s.report = {};
  s.block = {};
  s.forbidden.clear();
  s.awaited.push_back(Awaited::MOVE);
}

void end_engine(Session& s, std::unique_lock<std::mutex>& lock) {
  if (s.process.pid <= 0) return;
  if (!s.exited) {
    send(s, "END");
    close_input(s.process);
    s.changed.wait_for(lock, END_TIMEOUT, [&] { return s.exited; });
    if (!s.exited) kill_engine(s.process);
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
  if (!spawn_engine(s.process, config.engine_program, config.learning_folder, error)) {
    error = "could not start the engine: " + error;
    return false;
  }
  s.exited = false;
  s.exit_status = 0;
  s.awaited.clear();
  s.moves_to_discard = 0;
  s.forbid_support = -1;
  s.stop_support = -1;
  s.reader = std::thread(read_engine, &s);
  return true;
}

void begin_game(Session& s, const ServerConfig& config) {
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
  if (side_to_move(s.game) != s.engine_color) {
    ask_forbidden(s);
    return;
  }
  if (s.game.stones.empty()) {
    send(s, "BEGIN");
  } else {
    send(s, "BOARD");
    for (const Stone& stone : s.game.stones) {
      send(s, cell_text({stone.x, stone.y}) + (stone.color == s.engine_color ? ",1" : ",2"));
    }
    send(s, "DONE");
  }
  s.engine_known = s.game.stones.size();
  think(s);
}

}  // namespace board
