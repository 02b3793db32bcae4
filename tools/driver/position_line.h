// Positions written as text lines by tools/learn/positions.py, "<w> <h> <result> <teacher>
// <move> x,y ...": the board's size, the game's result and a teacher's win chance for the side
// to move (-1 unknown), the move played and the stones before it, first player first.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "eval/apply.h"
#include "position/position.h"
#include "rules/geometry.h"

struct PositionLine {
  int width = 0;
  int height = 0;
  int move_x = -1;
  int move_y = -1;
  std::vector<std::pair<int, int>> stones;
};

// Reads one line; false when it is not a position of a valid size.
inline bool read_position_line(const std::string& text, PositionLine& line) {
  std::istringstream in(text);
  std::string result, teacher, move, stone;
  if (!(in >> line.width >> line.height >> result >> teacher >> move) ||
      !parse_cell_text(move, line.move_x, line.move_y) || !is_valid_size(line.width, line.height))
    return false;
  line.stones.clear();
  int x, y;
  while (in >> stone && parse_cell_text(stone, x, y)) line.stones.emplace_back(x, y);
  return true;
}

// The line's stones on an empty freestyle board, the side to move being the engine (the last
// stone is the opponent's); false when a stone is off the board or on a taken cell.
inline bool place_position_line(Position& position, const PositionLine& line,
                                bool with_threat_lists) {
  const Geometry geometry = make_geometry(line.width, line.height);
  make_empty_position(position, geometry, GameRule{}, with_threat_lists);
  const int count = static_cast<int>(line.stones.size());
  for (int i = 0; i < count; ++i) {
    const auto [x, y] = line.stones[i];
    if (!on_board(geometry, x, y) || position.board[board_index(x, y)] != EMPTY_CELL) return false;
    change_cell(position, x, y, (count - 1 - i) % 2 == 0 ? OPPONENT_STONE : ENGINE_STONE);
  }
  return true;
}

// Whether the line's move is a free cell of the position placed from it.
inline bool move_is_free(const Position& position, const PositionLine& line) {
  return on_board(position.geometry, line.move_x, line.move_y) &&
         position.board[board_index(line.move_x, line.move_y)] == EMPTY_CELL;
}
