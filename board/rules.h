// The board server's own view of a game: stones in the order they were played, who has won and
// where black may not play, judged by the manager kit's referee: the rules library, none of the
// engine's code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "manager/engine_output.h"
#include "rules/geometry.h"

namespace board {

constexpr int MIN_SIZE = 5;
constexpr int MAX_SIZE = 20;
constexpr int BLACK = 1;  // the side that moves first
constexpr int WHITE = 2;

// The protocol's INFO rule values the page offers.
constexpr int RULE_FREESTYLE = 0;
constexpr int RULE_EXACT_FIVE = 1;
constexpr int RULE_RENJU = 4;
constexpr int RULE_CARO = 8;

using Cell = Point;

struct Stone {
  int x = 0;
  int y = 0;
  int color = BLACK;
};

// A game on a square board. Invariant: cells holds exactly the stones of the list; colours
// alternate from black.
struct Game {
  int size = 15;
  int rule = RULE_FREESTYLE;
  std::vector<Stone> stones;
  std::array<std::uint8_t, MAX_SIZE * MAX_SIZE> cells{};  // 0 empty, else the colour; x*20+y
};

// A position whose result the referee can see without a search: a five on the board, a five the
// side to move completes, or a four of the side that just moved with more than one point to
// complete it (the side to move, having no five of its own, cannot stop it).
struct ProvenResult {
  int winner = BLACK;
  int moves = 0;  // moves still to play until the five: 0 when it stands, 1 or 2
};

bool rule_is_offered(int rule);
// 15 and 20 are on the page's menu; a game opened from a file may have any square size that the
// protocol allows, and a new game may keep it.
bool size_is_offered(int size);
Game new_game(int size, int rule);
bool on_board(const Game& game, int x, int y);
int cell_at(const Game& game, int x, int y);
// The colour whose turn it is.
int side_to_move(const Game& game);
void place(Game& game, int x, int y);
void take_back_last(Game& game);
// The line that the stone at (x, y) completes under the game's rule, empty when it wins nothing.
std::vector<Cell> winning_line(const Game& game, int x, int y);
// Whether black may not play the empty cell (x, y): only under renju.
bool is_forbidden_to_black(const Game& game, int x, int y);
// Every such cell of the position.
std::vector<Cell> black_forbidden_points(const Game& game);
bool board_full(const Game& game);
std::optional<ProvenResult> proven_result(const Game& game);
// A point as players write it, with the protocol's x,y: "h8 (7,7)" on 15x15. The column letters
// skip none, from a; the rows count from 1 at the bottom.
std::string point_name(int size, Cell cell);

}  // namespace board
