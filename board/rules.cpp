/*
 * Keeps the board and the move list of a game in step and finds the line a stone completes. place
 * and take_back_last change a game without checking the move, so callers test on_board and cell_at
 * first. Whose turn it is and whether the board is full follow from the number of stones alone.
 */
#include "rules.h"

namespace board {

bool rule_is_offered(int rule) {
  return rule == RULE_FREESTYLE || rule == RULE_EXACT_FIVE || rule == RULE_RENJU ||
         rule == RULE_CARO;
}

bool size_is_offered(int size) {
  return size == 15 || size == 20;
}

Game new_game(int size, int rule) {
  Game game;
  game.size = size;
  game.rule = rule;
  return game;
}

bool on_board(const Game& game, int x, int y) {
  return x >= 0 && y >= 0 && x < game.size && y < game.size;
}

int cell_at(const Game& game, int x, int y) {
  // Off the board reads as empty, so the walks in winning_line end at the edge without a test of
  // their own.
  return on_board(game, x, y) ? game.cells[x * MAX_SIZE + y] : 0;
}

int side_to_move(const Game& game) {
  return game.stones.size() % 2 == 0 ? BLACK : WHITE;
}

void place(Game& game, int x, int y) {
  // The colour must be read before the push, which changes whose turn it is.
  int color = side_to_move(game);
  game.stones.push_back({x, y, color});
  game.cells[x * MAX_SIZE + y] = static_cast<std::uint8_t>(color);
}

void take_back_last(Game& game) {
  if (game.stones.empty()) return;
  const Stone& last = game.stones.back();
  game.cells[last.x * MAX_SIZE + last.y] = 0;
  game.stones.pop_back();
}

bool board_full(const Game& game) {
  return game.stones.size() == static_cast<std::size_t>(game.size * game.size);
}

std::vector<Cell> winning_line(const Game& game, int x, int y) {
  int color = cell_at(game, x, y);
  if (color == 0) return {};
  int opponent = color == BLACK ? WHITE : BLACK;
  // With an exact rule six in a row do not win; under renju this binds black only.
  bool exact = (game.rule & RULE_EXACT_FIVE) != 0 || (game.rule == RULE_RENJU && color == BLACK);
  static constexpr int DIRECTIONS[4][2] = {{1, 0}, {0, 1}, {1, -1}, {1, 1}};
  for (const auto& d : DIRECTIONS) {
    int back = 0;
    while (cell_at(game, x - (back + 1) * d[0], y - (back + 1) * d[1]) == color) ++back;
    int ahead = 0;
    while (cell_at(game, x + (ahead + 1) * d[0], y + (ahead + 1) * d[1]) == color) ++ahead;
    // With x = 7 in a row from 5 to 9, back and ahead are both 2 and the length is 5.
    int length = back + 1 + ahead;
    // Too short or too long here, but another direction may still win.
    if (length < 5 || (exact && length != 5)) continue;
    if ((game.rule & RULE_CARO) != 0) {
      // Off the board counts as open: only opponent stones at both ends block.
      int before = cell_at(game, x - (back + 1) * d[0], y - (back + 1) * d[1]);
      int after = cell_at(game, x + (ahead + 1) * d[0], y + (ahead + 1) * d[1]);
      if (before == opponent && after == opponent) continue;
    }
    std::vector<Cell> line;
    for (int i = -back; i <= ahead; ++i) line.push_back({x + i * d[0], y + i * d[1]});
    return line;
  }
  return {};
}

}  // namespace board
