// The referee of a game between engines, or between a person and an engine: the stones on a
// board of the game's size, judged by the rules library alone. Black is the side of the first
// stone, as the protocol's INFO rule means it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "manager/engine_output.h"
#include "rules/geometry.h"
#include "rules/rules.h"

// A plain value, copied freely. cells holds BLACK_STONE, WHITE_STONE or EMPTY_CELL at
// board_index(x, y) for the cells within the geometry.
struct RefereeBoard {
  Geometry geometry;
  GameRule rule;
  std::array<CellValue, MAX_CELLS> cells{};
};

constexpr CellValue BLACK_STONE = ENGINE_STONE;
constexpr CellValue WHITE_STONE = OPPONENT_STONE;

// What a stone on an empty cell would do: win, or (black's, under renju) stand on a forbidden
// point. A five wins even where the point would otherwise be forbidden.
struct StoneVerdict {
  bool wins = false;
  bool forbidden = false;
};

// An empty board of a valid size under the INFO rule value.
RefereeBoard referee_board(int width, int height, int32_t rule);
CellValue stone_at(const RefereeBoard& board, int x, int y);
void set_stone(RefereeBoard& board, int x, int y, CellValue stone);
// The verdict on a stone of that colour on the empty, on-board cell (x, y).
StoneVerdict judge_stone(const RefereeBoard& board, int x, int y, CellValue stone);
// The five (or longer row) that the stone already standing at (x, y) wins with, in order along
// its line; empty when it wins nothing.
std::vector<Point> winning_row(const RefereeBoard& board, int x, int y);
// The empty cells black may not play, in board-index order; none but under renju.
std::vector<Point> forbidden_points(const RefereeBoard& board);
