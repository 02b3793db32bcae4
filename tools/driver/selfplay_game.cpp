#include "driver/selfplay_game.h"

#include <chrono>
#include <fstream>

#include "driver/engine_process.h"
#include "position/rules.h"
#include "types.h"

namespace {

long peak_memory_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmHWM:" && status >> value) return value;
  }
  return 0;
}

// The rules module's verdict on a stone of `side` (0 black, 1 white) at the empty cell (x, y):
// whether it wins, and whether black may not play there.
struct Verdict {
  bool wins, forbidden;
};
Verdict judge_stone(const std::vector<int>& board, int width, int height, int x, int y, int side,
                    const GameRule& rule) {
  const int saved_width = board_width, saved_height = board_height;
  board_width = width;
  board_height = height;
  CellValue cells[MAX_CELLS] = {};
  for (int cx = 0; cx < width; ++cx) {
    for (int cy = 0; cy < height; ++cy) {
      const int value = board[cx * height + cy];
      cells[board_index(cx, cy)] = value == 1 ? ENGINE_STONE : value == 2 ? OPPONENT_STONE : 0;
    }
  }
  const CellValue stone = side == 0 ? ENGINE_STONE : OPPONENT_STONE;
  const Verdict verdict = {makes_win(cells, board_index(x, y), stone, rule),
                           side == 0 && is_forbidden(cells, board_index(x, y), rule)};
  board_width = saved_width;
  board_height = saved_height;
  return verdict;
}

}  // namespace

SelfPlayGame play_selfplay_game(const char* engine_path, int width, int height,
                                const std::vector<std::string>& info_lines, int answer_timeout_ms,
                                const MatchClock* clock,
                                const std::vector<std::pair<int, int>>& opening, int32_t rule) {
  const GameRule game_rule_judged = decode_rule(rule, ENGINE_STONE);  // black: the first stone
  SelfPlayGame game;
  if (clock != nullptr) game.time_left_ms[0] = game.time_left_ms[1] = clock->match_ms;
  EngineProcess engines[2];
  for (auto& engine : engines) {
    if (!start_engine(engine, engine_path)) {
      game.error = "cannot start the engine";
      return game;
    }
    for (const auto& line : info_lines) send_line(engine, line);
    send_line(engine, "RECTSTART " + std::to_string(width) + "," + std::to_string(height));
    std::string answer;
    if (!read_line(engine, answer) || answer != "OK") game.error = "no OK for RECTSTART: " + answer;
  }
  std::vector<int> board(width * height, 0);
  for (const auto& [x, y] : opening) {
    board[x * height + y] = game.moves % 2 + 1;
    game.stones.push_back({x, y});
    ++game.moves;
  }
  std::string request = "BEGIN";
  int side = game.moves % 2;
  bool started[2] = {false, false};
  while (game.error.empty() && game.moves < width * height) {
    EngineProcess& engine = engines[side];
    if (clock != nullptr)
      send_line(engine, "INFO time_left " + std::to_string(game.time_left_ms[side]));
    if (!started[side] && !opening.empty()) {
      request = "BOARD\n";
      for (size_t i = 0; i < game.stones.size(); ++i) {
        request += std::to_string(game.stones[i].first) + "," +
                   std::to_string(game.stones[i].second) +
                   (static_cast<int>(i % 2) == side ? ",1\n" : ",2\n");
      }
      request += "DONE";
    }
    started[side] = true;
    auto sent = std::chrono::steady_clock::now();
    send_line(engine, request);
    std::string line;
    int x = -1, y = -1;
    for (;;) {
      if (!read_line(engine, line, answer_timeout_ms)) {
        game.error = "no answer to " + request;
        break;
      }
      if (line == "MESSAGE I win!")
        game.said_i_win[side] = true;
      else if (line == "MESSAGE You win!")
        game.said_you_win[side] = true;
      else if (line.rfind("MESSAGE", 0) == 0)
        continue;
      else if (parse_move_line(line, x, y))
        break;
      else {
        game.error = "unexpected line: " + line;
        break;
      }
    }
    if (!game.error.empty()) break;
    long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - sent)
                       .count();
    if (elapsed > game.longest_answer_ms) game.longest_answer_ms = elapsed;
    if (elapsed > game.longest_side_answer_ms[side]) game.longest_side_answer_ms[side] = elapsed;
    if (clock != nullptr) {
      game.time_left_ms[side] -= elapsed;
      if (elapsed > clock->turn_ms || game.time_left_ms[side] < 0) {
        game.lost_on_time = side;
        game.winner = 1 - side;
        break;
      }
    }
    if (x < 0 || x >= width || y < 0 || y >= height || board[x * height + y] != 0) {
      game.error = "illegal move " + line;
      break;
    }
    const Verdict verdict = judge_stone(board, width, height, x, y, side, game_rule_judged);
    board[x * height + y] = side + 1;
    game.stones.push_back({x, y});
    ++game.moves;
    if (verdict.wins) {
      game.winner = side;
      break;
    }
    if (verdict.forbidden) {
      ++game.forbidden_moves;
      game.winner = 1 - side;
      break;
    }
    request = "TURN " + line;
    side = 1 - side;
  }
  for (int i = 0; i < 2; ++i) {
    game.peak_memory_kb[i] = peak_memory_kb(engines[i].pid);
    send_line(engines[i], "END");
    int status = finish_engine(engines[i]);
    if (status != 0 && game.error.empty()) game.error = "exit status " + std::to_string(status);
    if (!engines[i].error_output.empty() && game.error.empty()) {
      game.error = "output on stderr: " + engines[i].error_output;
    }
  }
  return game;
}
