/*
 * Runs two engine processes against each other over their text protocol and referees the game.
 * Both entry points start the engines, decide through the players array which one has black, let
 * the turn loop play and then end the processes. One SelfPlayGame is passed by reference through
 * all these steps, and its error string steers them: once it is set no further move is asked for,
 * though engines that have both started are still ended. A swap2 game first has the engines agree
 * on stones and colours, which the turn loop then takes as its opening.
 */
#include "driver/selfplay_game.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "manager/engine_output.h"
#include "manager/engine_process.h"
#include "manager/referee.h"

namespace {

// Scans the process's status file word by word up to the VmHWM key, its peak resident size in kB.
// The result is 0 when the file cannot be opened or lacks the key, so this must be called while
// the process still runs.
long peak_memory_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmHWM:" && status >> value) return value;
  }
  return 0;
}

// Starts each engine with the INFO lines and a game of width x height; false, with game.error
// set, when one cannot start.
bool start_engines(EngineProcess (&engines)[2], const char* const (&engine_paths)[2], int width,
                   int height, const std::vector<std::string>& info_lines,
                   const EngineInfoLines& engine_info, SelfPlayGame& game) {
  for (int i = 0; i < 2; ++i) {
    EngineProcess& engine = engines[i];
    if (!start_engine(engine, engine_paths[i])) {
      game.error = "cannot start the engine";
      return false;
    }
    for (const auto& line : info_lines) send_line(engine, line);
    for (const auto& line : engine_info[i]) send_line(engine, line);
    send_line(engine, "RECTSTART " + std::to_string(width) + "," + std::to_string(height));
    std::string answer;
    // A missing OK sets the error but neither stops the loop nor makes the result false: the
    // callers then skip the play and still reach end_players, which ends both processes.
    if (!read_line(engine, answer) || answer != "OK") game.error = "no OK for RECTSTART: " + answer;
  }
  return true;
}

// Plays the game on from the stones already in game.stones: players[0] has black, players[1]
// white. Each player receives the position as a BOARD block at its first turn when there is one.
void play_out(EngineProcess* players[2], int width, int height, int answer_timeout_ms,
              const MatchClock* clock, int32_t rule, SelfPlayGame& game) {
  // Both clocks are filled here, after any swap2 exchange, so the time spent on swap2 answers is
  // not charged to them.
  if (clock != nullptr) game.time_left_ms[0] = game.time_left_ms[1] = clock->match_ms;
  RefereeBoard board = referee_board(width, height, rule);
  auto colour = [](int side) { return side == 0 ? BLACK_STONE : WHITE_STONE; };
  for (size_t i = 0; i < game.stones.size(); ++i) {
    set_stone(board, game.stones[i].first, game.stones[i].second, colour(static_cast<int>(i % 2)));
  }
  game.moves = static_cast<int>(game.stones.size());
  const bool opening = !game.stones.empty();
  std::string request = "BEGIN";
  // Black holds the even places in game.stones, so the parity of the count gives the side to move:
  // after three opening stones it is 1, white.
  int side = game.moves % 2;
  bool started[2] = {false, false};
  while (game.error.empty() && game.moves < width * height) {
    EngineProcess& engine = *players[side];
    if (clock != nullptr)
      send_line(engine, "INFO time_left " + std::to_string(game.time_left_ms[side]));
    // The block replaces the pending BEGIN or TURN, and as it is built from game.stones it already
    // contains the stone the opponent has just played. The last field is relative to the receiver,
    // 1 for its own stones and 2 for the other's: with three opening stones, white moves first and
    // reads 2, 1, 2.
    if (!started[side] && opening) {
      request = "BOARD\n";
      for (size_t i = 0; i < game.stones.size(); ++i) {
        request += std::to_string(game.stones[i].first) + "," +
                   std::to_string(game.stones[i].second) +
                   (static_cast<int>(i % 2) == side ? ",1\n" : ",2\n");
      }
      request += "DONE";
    }
    started[side] = true;
    // Taken after time_left has gone out and before the request is written, so sending the request
    // counts towards the answer.
    auto sent = std::chrono::steady_clock::now();
    send_line(engine, request);
    std::string line;
    int x = -1, y = -1;
    // Reads until a move arrives, sorting the lines before it into claims, messages and errors.
    // The timeout applies to each line anew, not to the move as a whole.
    for (;;) {
      if (!read_line(engine, line, answer_timeout_ms)) {
        game.error = "no answer to " + request;
        break;
      }
      const EngineLine answer = read_engine_line(line, Reading::STRICT);
      if (answer.kind == LineKind::MOVE) {
        x = answer.point.x;
        y = answer.point.y;
        break;
      }
      const bool message = answer.kind == LineKind::MESSAGE;
      if (message && answer.text == "I win!") {
        game.said_i_win[side] = true;
      } else if (message && answer.text == "You win!") {
        game.said_you_win[side] = true;
      } else if (message || answer.kind == LineKind::REALTIME ||
                 answer.kind == LineKind::REALTIME_BEST) {
        game.messages[side].push_back(line);
      } else {
        game.error = "unexpected line: " + line;
        break;
      }
    }
    if (!game.error.empty()) break;
    long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - sent)
                       .count();
    // The time is noted before the clock and the move are checked, so an answer that loses on time
    // or is illegal is in the figures too.
    if (elapsed > game.longest_answer_ms) game.longest_answer_ms = elapsed;
    if (elapsed > game.longest_side_answer_ms[side]) game.longest_side_answer_ms[side] = elapsed;
    game.answer_ms[side].push_back(elapsed);
    if (clock != nullptr) {
      game.time_left_ms[side] -= elapsed;
      // Either bound loses by itself: with 1000 ms left, an answer after 1200 ms leaves -200 and
      // loses even if turn_ms is 5000. The late move is not placed, so stones and moves end with
      // the one before it.
      if (elapsed > clock->turn_ms || game.time_left_ms[side] < 0) {
        game.lost_on_time = side;
        game.winner = 1 - side;
        break;
      }
    }
    if (!on_board(board.geometry, x, y) || stone_at(board, x, y) != EMPTY_CELL) {
      game.error = "illegal move " + line;
      break;
    }
    // The stone is judged before it is set, but it is recorded before the verdict is acted on, so
    // a winning or forbidden stone is the last one in game.stones and is counted in moves.
    const StoneVerdict verdict = judge_stone(board, x, y, colour(side));
    set_stone(board, x, y, colour(side));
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
    // The loop above left the mover's own line in place, and it is passed on to the opponent as
    // written.
    request = "TURN " + line;
    side = 1 - side;
  }
}

// Ends both players (players[0] black) and notes their peak memory and how they ended.
void end_players(EngineProcess* players[2], SelfPlayGame& game) {
  for (int i = 0; i < 2; ++i) {
    // Read before END is sent, because the status file is gone once the process has ended and been
    // waited for.
    game.peak_memory_kb[i] = peak_memory_kb(players[i]->pid);
    send_line(*players[i], "END");
    int status = finish_engine(*players[i]);
    // Only the first error is kept: a failure during play hides a bad exit status, and a bad exit
    // status hides output on stderr.
    if (status != 0 && game.error.empty()) game.error = "exit status " + std::to_string(status);
    if (!players[i]->error_output.empty() && game.error.empty()) {
      game.error = "output on stderr: " + players[i]->error_output;
    }
  }
}

// Sends a SWAP2BOARD block with the stones and reads the answer, passing over MESSAGE lines.
// Checks that it is SWAP (when allowed) or a count of cells that counts allows, each on the
// board and free; false with game.error set otherwise.
bool ask_swap2(EngineProcess& engine, int width, int height, const std::vector<int>& counts,
               bool swap_allowed, int answer_timeout_ms, SelfPlayGame& game, bool& swap,
               std::vector<std::pair<int, int>>& cells) {
  std::string request = "SWAP2BOARD\n";
  for (const auto& [x, y] : game.stones)
    request += std::to_string(x) + "," + std::to_string(y) + "\n";
  request += "DONE";
  const auto sent = std::chrono::steady_clock::now();
  send_line(engine, request);
  std::string line;
  do {
    if (!read_line(engine, line, answer_timeout_ms)) {
      game.error = "no answer to SWAP2BOARD with " + std::to_string(game.stones.size()) + " stones";
      return false;
    }
  } while (line.rfind("MESSAGE", 0) == 0);
  const long elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
          .count();
  game.swap2.longest_answer_ms = std::max(game.swap2.longest_answer_ms, elapsed);
  // Noted before the checks, so a rejected answer also stays in the record.
  game.swap2.answers.push_back(line);
  const bool read = parse_swap2_answer(line, swap, cells);
  const bool allowed = swap ? swap_allowed
                            : std::find(counts.begin(), counts.end(),
                                        static_cast<int>(cells.size())) != counts.end();
  if (!read || !allowed) {
    game.error = "bad swap2 answer " + line;
    return false;
  }
  // Each cell joins game.stones as soon as it passes, so a cell named twice in one answer is
  // caught as taken the second time. Cells accepted before a bad one stay in the list.
  for (const auto& cell : cells) {
    const bool taken = std::find(game.stones.begin(), game.stones.end(), cell) != game.stones.end();
    if (cell.first < 0 || cell.first >= width || cell.second < 0 || cell.second >= height ||
        taken) {
      game.error = "illegal swap2 answer " + line;
      return false;
    }
    game.stones.push_back(cell);
  }
  return true;
}

// The swap2 opening between engines[0], which opens, and engines[1]: the stones go to
// game.stones, the opener's colour to game.swap2.opener_colour.
void settle_swap2(EngineProcess (&engines)[2], int width, int height, int answer_timeout_ms,
                  SelfPlayGame& game) {
  bool swap;
  std::vector<std::pair<int, int>> cells;
  // The short circuit keeps the second engine from being asked after a bad opening. On any failure
  // opener_colour stays -1 and game.error tells why.
  if (!ask_swap2(engines[0], width, height, {3}, false, answer_timeout_ms, game, swap, cells) ||
      !ask_swap2(engines[1], width, height, {1, 2}, true, answer_timeout_ms, game, swap, cells)) {
    return;
  }
  if (swap || cells.size() == 1) {
    // The other engine took black, or stayed white with the fourth stone.
    game.swap2.opener_colour = swap ? 1 : 0;
    return;
  }
  if (!ask_swap2(engines[0], width, height, {1}, true, answer_timeout_ms, game, swap, cells)) {
    return;
  }
  // Five stones stand when the opener chooses again. SWAP gives it black, so white, the other
  // engine, moves next; a sixth stone makes it white, and black, again the other engine, moves
  // next.
  game.swap2.opener_colour = swap ? 0 : 1;
}

}  // namespace

SelfPlayGame play_selfplay_game(const char* engine_path, int width, int height,
                                const std::vector<std::string>& info_lines, int answer_timeout_ms,
                                const MatchClock* clock,
                                const std::vector<std::pair<int, int>>& opening, int32_t rule,
                                const EngineInfoLines& engine_info,
                                const char* second_engine_path) {
  SelfPlayGame game;
  EngineProcess engines[2];
  const char* const paths[2] = {engine_path,
                                second_engine_path != nullptr ? second_engine_path : engine_path};
  if (!start_engines(engines, paths, width, height, info_lines, engine_info, game)) {
    return game;
  }
  game.stones = opening;
  EngineProcess* players[2] = {&engines[0], &engines[1]};
  // With an error left by the start, the turn loop does not run a single turn and the engines are
  // just ended.
  play_out(players, width, height, answer_timeout_ms, clock, rule, game);
  end_players(players, game);
  return game;
}

SelfPlayGame play_swap2_game(const char* engine_path, int width, int height,
                             const std::vector<std::string>& info_lines, int answer_timeout_ms,
                             const MatchClock* clock, int32_t rule) {
  SelfPlayGame game;
  EngineProcess engines[2];
  const char* const paths[2] = {engine_path, engine_path};
  if (!start_engines(engines, paths, width, height, info_lines, {}, game)) return game;
  if (game.error.empty()) settle_swap2(engines, width, height, answer_timeout_ms, game);
  // An unsettled colour of -1 counts as 0, so players is filled with both engines on every path
  // and end_players can end them.
  const int opener = game.swap2.opener_colour == 1 ? 1 : 0;
  EngineProcess* players[2] = {&engines[opener], &engines[1 - opener]};
  if (game.error.empty()) play_out(players, width, height, answer_timeout_ms, clock, rule, game);
  end_players(players, game);
  return game;
}

std::vector<std::pair<int, int>> random_opening(int width, int height, uint32_t (*draw)(uint32_t)) {
  // The area is at most 7 cells a side around the centre: width 20 gives left = 10 - 3 = 7, so
  // columns 7 to 13, while width 5 gives left = 0 and the whole width.
  const int span_x = std::min(width, 7), span_y = std::min(height, 7);
  const int left = width / 2 - span_x / 2, top = height / 2 - span_y / 2;
  // Capping the count at the cells of the area lets the loop below end on a tiny board, since a
  // taken cell is drawn again: a 2x2 board gets at most 4 stones.
  const int count = std::min(3 + static_cast<int>(draw(3)), span_x * span_y);
  std::vector<std::pair<int, int>> stones;
  std::vector<bool> taken(static_cast<size_t>(width) * height, false);
  while (static_cast<int>(stones.size()) < count) {
    const int x = left + static_cast<int>(draw(static_cast<uint32_t>(span_x)));
    const int y = top + static_cast<int>(draw(static_cast<uint32_t>(span_y)));
    if (taken[static_cast<size_t>(x) * height + y]) continue;
    taken[static_cast<size_t>(x) * height + y] = true;
    stones.push_back({x, y});
  }
  return stones;
}

// The result comes from winner alone, so a loss on time or by a forbidden move gives B or W like a
// five, and a full board or a game cut short by an error gives D.
std::string game_record_line(int width, int height, const SelfPlayGame& game) {
  char text[32];
  std::snprintf(text, sizeof text, "%d %d %s", width, height,
                game.winner == 0   ? "B"
                : game.winner == 1 ? "W"
                                   : "D");
  std::string line = text;
  for (const auto& [x, y] : game.stones) {
    std::snprintf(text, sizeof text, " %d,%d", x, y);
    line += text;
  }
  return line;
}
