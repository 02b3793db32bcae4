/*
 * Holds a game as a stone list plus a grid of cells, which place and take_back_last change
 * together. Whose turn it is comes from the length of the list. Questions of winning and forbidden
 * points go to a referee board built anew from the stones for each call, and proven_result
 * combines those answers into a result up to two moves ahead.
 */
#include "rules.h"

#include <algorithm>

#include "manager/referee.h"

namespace board {

namespace {

RefereeBoard referee_of(const Game& game) {
  RefereeBoard board = referee_board(game.size, game.size, game.rule);
  for (const Stone& stone : game.stones) {
    set_stone(board, stone.x, stone.y, stone.color == BLACK ? BLACK_STONE : WHITE_STONE);
  }
  return board;
}

// The empty points where color completes a five under the game's rule.
std::vector<Cell> five_points(const RefereeBoard& board, const Game& game, CellValue stone) {
  std::vector<Cell> points;
  for (int x = 0; x < game.size; ++x) {
    for (int y = 0; y < game.size; ++y) {
      if (cell_at(game, x, y) == 0 && judge_stone(board, x, y, stone).wins)
        points.push_back({x, y});
    }
  }
  return points;
}

CellValue stone_of(int color) {
  return color == BLACK ? BLACK_STONE : WHITE_STONE;
}

}  // namespace

bool rule_is_offered(int rule) {
  return rule == RULE_FREESTYLE || rule == RULE_EXACT_FIVE || rule == RULE_RENJU ||
         rule == RULE_CARO;
}

bool size_is_offered(int size) {
  return size >= MIN_SIZE && size <= MAX_SIZE;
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

// The row stride is MAX_SIZE whatever the game's size, so (7,7) is cell 147 on any board. A point
// off the board reads as 0, just like an empty one.
int cell_at(const Game& game, int x, int y) {
  return on_board(game, x, y) ? game.cells[x * MAX_SIZE + y] : 0;
}

int side_to_move(const Game& game) {
  return game.stones.size() % 2 == 0 ? BLACK : WHITE;
}

void place(Game& game, int x, int y) {
  // Read before the push, which changes whose turn it is. The point must be empty and on the
  // board: nothing here checks it.
  int color = side_to_move(game);
  game.stones.push_back({x, y, color});
  game.cells[x * MAX_SIZE + y] = static_cast<std::uint8_t>(color);
}

void take_back_last(Game& game) {
  if (game.stones.empty()) return;
  const Stone& last = game.stones.back();
  // last refers into the list, so its cell is cleared before the pop.
  game.cells[last.x * MAX_SIZE + last.y] = 0;
  game.stones.pop_back();
}

bool board_full(const Game& game) {
  return game.stones.size() == static_cast<std::size_t>(game.size * game.size);
}

// Rows are counted against y: on 15x15 the cell (0,0) begins "a15" and (0,14) begins "a1".
std::string point_name(int size, Cell cell) {
  return static_cast<char>('a' + cell.x) + std::to_string(size - cell.y) + " (" +
         cell_text(cell.x, cell.y) + ")";
}

std::vector<Cell> winning_line(const Game& game, int x, int y) {
  return winning_row(referee_of(game), x, y);
}

std::optional<ProvenResult> proven_result(const Game& game) {
  if (game.stones.empty()) return std::nullopt;
  const Stone& last = game.stones.back();
  // Only a five through the last stone counts as standing.
  if (!winning_line(game, last.x, last.y).empty()) return ProvenResult{last.color, 0};
  RefereeBoard board = referee_of(game);
  int mover = side_to_move(game);
  // The side to move is asked first because its five would come before the opponent's.
  if (!five_points(board, game, stone_of(mover)).empty()) return ProvenResult{mover, 1};
  std::vector<Cell> threats = five_points(board, game, stone_of(last.color));
  // A single point can simply be occupied, so nothing is proven.
  if (threats.size() < 2) return std::nullopt;
  // Whatever the side to move plays, a five must be left: under caro a reply beyond a four's end
  // can spoil the five there, so every reply is tried.
  for (int x = 0; x < game.size; ++x) {
    for (int y = 0; y < game.size; ++y) {
      if (cell_at(game, x, y) != 0) continue;
      set_stone(board, x, y, stone_of(mover));
      // A threat on the reply's own point is gone; the others are judged again with the reply in
      // place. One reply that leaves no five is enough to end the proof.
      bool stopped = std::none_of(threats.begin(), threats.end(), [&](Cell threat) {
        return (threat.x != x || threat.y != y) &&
               judge_stone(board, threat.x, threat.y, stone_of(last.color)).wins;
      });
      // The shared board is restored so that each reply meets the same position.
      set_stone(board, x, y, EMPTY_CELL);
      if (stopped) return std::nullopt;
    }
  }
  return ProvenResult{last.color, 2};
}

bool is_forbidden_to_black(const Game& game, int x, int y) {
  return judge_stone(referee_of(game), x, y, BLACK_STONE).forbidden;
}

std::vector<Cell> black_forbidden_points(const Game& game) {
  return forbidden_points(referee_of(game));
}

}  // namespace board
