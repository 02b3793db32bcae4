// TEMPORARY placeholder game layer, to be replaced (not extended) by the real game state.
// It keeps just a board so that every protocol path runs end to end: cells are checked with the
// real error lines, and think_turn answers the empty cell nearest the centre.
#include <algorithm>
#include <chrono>
#include <thread>

#include "game/game.h"
#include "protocol/protocol.h"
#include "types.h"

TreeNode* root_node = nullptr;

namespace {

CellValue placeholder_board[MAX_CELLS];

void clear_board() {
  std::fill(placeholder_board, placeholder_board + MAX_CELLS, EMPTY_CELL);
}

bool on_board(int x, int y) {
  return x >= 0 && x < board_width && y >= 0 && y < board_height;
}

bool place(int x, int y, CellValue value) {
  if (!cell_is_free(x, y)) return false;
  placeholder_board[board_index(x, y)] = value;
  return true;
}

}  // namespace

void game_init(int width, int height) {
  if (width < MIN_SIDE || width > MAX_SIDE || height < MIN_SIDE || height > MAX_SIDE) {
    reply("ERROR size of the board");
    return;
  }
  board_width = width;
  board_height = height;
  seed_random(turn_start_tick);
  clear_board();
  reply("OK");
}

void game_restart() {
  clear_board();
  reply("OK");
}

bool cell_is_free(int x, int y) {
  return on_board(x, y) && placeholder_board[board_index(x, y)] == EMPTY_CELL;
}

void apply_own_move(int x, int y) {
  if (!place(x, y, ENGINE_STONE)) reply("ERROR my move [%d,%d]", x, y);
}

void apply_opponent_move(int x, int y) {
  if (!place(x, y, OPPONENT_STONE)) reply("ERROR opponents's move [%d,%d]", x, y);
}

void apply_blocked_cell(int x, int y) {
  if (!place(x, y, BLOCKED_CELL)) reply("ERROR winning move [%d,%d]", x, y);
}

bool take_back(int x, int y) {
  if (!on_board(x, y) || placeholder_board[board_index(x, y)] == EMPTY_CELL) return false;
  placeholder_board[board_index(x, y)] = EMPTY_CELL;
  return true;
}

void think_turn() {
  // Stand-in for a search: run until stopped or for a tenth of the turn time (at most 1 s), so
  // that commands really do arrive while the worker thinks.
  using Clock = std::chrono::steady_clock;
  int32_t budget_ms = std::clamp(engine_settings.timeout_turn.load() / 10, 0, 1000);
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(budget_ms);
  while (stop_flag == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int best_x = -1, best_y = -1, best_distance = 0;
  for (int x = 0; x < board_width; ++x) {
    for (int y = 0; y < board_height; ++y) {
      if (!cell_is_free(x, y)) continue;
      int distance = (2 * x - board_width) * (2 * x - board_width) +
                     (2 * y - board_height) * (2 * y - board_height);
      if (best_x < 0 || distance < best_distance) {
        best_x = x;
        best_y = y;
        best_distance = distance;
      }
    }
  }
  if (best_x < 0) reply("MESSAGE %d coordinates didn't hit an empty field", -1);
  play_own_move(best_x, best_y);
}
