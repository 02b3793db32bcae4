// Board geometry: the size of one board, its cells and lines, and the text form of a cell and of
// a number. The bottom of every program that handles a board (the engine, the board server, the
// match tools): it knows nothing of evaluation or search and holds no state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Every board, whatever its size, keeps its cells in an array of MAX_CELLS: cell (x, y) at
// board_index(x, y) = x * MAX_SIDE + y. Only the cells within the board's Geometry are used.
constexpr int MAX_SIDE = 20;
constexpr int MIN_SIDE = 5;
constexpr int MAX_CELLS = MAX_SIDE * MAX_SIDE;

inline int board_index(int x, int y) {
  return x * MAX_SIDE + y;
}

// CellValue: digits of a five-cell sum count stones (units: engine, tens: opponent).
using CellValue = uint8_t;
constexpr CellValue EMPTY_CELL = 0;
constexpr CellValue ENGINE_STONE = 1;
constexpr CellValue OPPONENT_STONE = 10;
constexpr CellValue BLOCKED_CELL = 100;

// MoveCode: x in the low byte, y in the high byte.
using MoveCode = uint16_t;
inline MoveCode make_move_code(int x, int y) {
  return static_cast<MoveCode>((x & 0xFF) | ((y & 0xFF) << 8));
}
inline int move_x(uint32_t move) {
  return static_cast<int8_t>(move & 0xFF);
}
inline int move_y(uint32_t move) {
  return static_cast<int8_t>((move >> 8) & 0xFF);
}

// The four line directions, always in this order: (1, 0), (0, 1), (1, -1), (1, 1). The first two
// are the orthogonal lines, the last two the diagonal ones. LINE_STEP is a direction's step in
// board indexes.
constexpr int LINE_DX[4] = {1, 0, 1, 1};
constexpr int LINE_DY[4] = {0, 1, -1, 1};
constexpr int LINE_STEP[4] = {MAX_SIDE, 1, MAX_SIDE - 1, MAX_SIDE + 1};

// The size of one board: width columns (x from 0) and height rows (y from 0). A plain value that
// every position carries; {0, 0} is no board. Code that needs another size makes another value.
struct Geometry {
  int8_t width = 0;
  int8_t height = 0;
  bool operator==(const Geometry&) const = default;
};

// Whether a game may be played on width x height: MIN_SIDE to MAX_SIDE each way.
inline bool is_valid_size(int width, int height) {
  return width >= MIN_SIDE && width <= MAX_SIDE && height >= MIN_SIDE && height <= MAX_SIDE;
}

// The geometry of a valid size (is_valid_size).
inline Geometry make_geometry(int width, int height) {
  return {static_cast<int8_t>(width), static_cast<int8_t>(height)};
}

inline int cell_count(Geometry geometry) {
  return geometry.width * geometry.height;
}

inline bool on_board(Geometry geometry, int x, int y) {
  return x >= 0 && x < geometry.width && y >= 0 && y < geometry.height;
}

// Cell number k = y * width + x: the board's cells row by row, the index of the lists that hold
// one entry per cell of the board.
inline int cell_number(Geometry geometry, int x, int y) {
  return y * geometry.width + x;
}
inline int cell_x(Geometry geometry, int k) {
  return k % geometry.width;
}
inline int cell_y(Geometry geometry, int k) {
  return k / geometry.width;
}

// On-board steps from a cell against (back) and along (forward) each line direction, capped at
// 5: as far as a five-cell window through the cell, or the cell beyond it, reaches.
struct LineExtents {
  int8_t back[4];
  int8_t forward[4];
};

namespace geometry_tables {

// Size-independent tables, so that no board size needs tables of its own built or kept.
// A coordinate's place on an axis of some length is one code, its steps to the low end and to the
// high end of the axis, each capped at 5: AXIS_CODES[length][coordinate] = low * 6 + high.
constexpr int CAP = 5;
constexpr int CODES = (CAP + 1) * (CAP + 1);
inline constexpr auto AXIS_CODES = [] {
  std::array<std::array<uint8_t, MAX_SIDE>, MAX_SIDE + 1> codes{};
  for (int length = 1; length <= MAX_SIDE; ++length) {
    for (int c = 0; c < length; ++c) {
      const int low = c < CAP ? c : CAP, high = length - 1 - c < CAP ? length - 1 - c : CAP;
      codes[length][c] = static_cast<uint8_t>(low * (CAP + 1) + high);
    }
  }
  return codes;
}();

// The extents of a cell by the codes of its x (on the width) and its y (on the height).
inline constexpr auto EXTENTS = [] {
  std::array<LineExtents, CODES * CODES> extents{};
  for (int x_code = 0; x_code < CODES; ++x_code) {
    for (int y_code = 0; y_code < CODES; ++y_code) {
      const int left = x_code / (CAP + 1), right = x_code % (CAP + 1);
      const int down = y_code / (CAP + 1), up = y_code % (CAP + 1);
      auto least = [](int a, int b) { return static_cast<int8_t>(a < b ? a : b); };
      // (1, 0), (0, 1), (1, -1), (1, 1): back is the step towards (-dx, -dy).
      extents[x_code * CODES + y_code] = {{static_cast<int8_t>(left), static_cast<int8_t>(down),
                                           least(left, up), least(left, down)},
                                          {static_cast<int8_t>(right), static_cast<int8_t>(up),
                                           least(right, down), least(right, up)}};
    }
  }
  return extents;
}();

// Cell number -> board index for every width.
inline constexpr auto CELL_INDEXES = [] {
  std::array<std::array<int16_t, MAX_CELLS>, MAX_SIDE + 1> indexes{};
  for (int width = 1; width <= MAX_SIDE; ++width) {
    for (int k = 0; k < width * MAX_SIDE; ++k) {
      indexes[width][k] = static_cast<int16_t>((k % width) * MAX_SIDE + k / width);
    }
  }
  return indexes;
}();

}  // namespace geometry_tables

inline const LineExtents& line_extents(Geometry geometry, int x, int y) {
  using namespace geometry_tables;
  return EXTENTS[AXIS_CODES[geometry.width][x] * CODES + AXIS_CODES[geometry.height][y]];
}

// The board index of cell number k, without a division.
inline int cell_board_index(Geometry geometry, int k) {
  return geometry_tables::CELL_INDEXES[geometry.width][k];
}

// The board indexes of cell numbers 0 .. cell_count - 1, for loops that convert many.
inline const int16_t* cell_board_indexes(Geometry geometry) {
  return geometry_tables::CELL_INDEXES[geometry.width].data();
}

// Text forms. A cell is written "x,y" (cell_text) and read back by one of two readers:
// parse_cell_text takes exactly the written form, for judging an engine's answers;
// read_cell_text reads the protocol's "%d,%d" from the front of a longer text. Neither checks
// the board: on_board does.

std::string cell_text(int x, int y);

// Exactly "x,y" as cell_text writes it: each number an optional '-' and 1 to 9 digits without a
// leading zero (0 alone, never -0), nothing before, between or after.
bool parse_cell_text(std::string_view text, int& x, int& y);

// "x,y" from the front of text as "%d,%d" reads it: each number as scan_integer reads it, the
// comma right after the first. Removes what it read; false, text unchanged, without a cell.
bool read_cell_text(std::string_view& text, int& x, int& y);

// Reads one decimal integer as "%d" does (leading white space, optional sign, digits) from the
// front of text and removes what it read. Values beyond 32 bits saturate. False, text
// unchanged, without a digit.
bool scan_integer(std::string_view& text, int32_t& value);
