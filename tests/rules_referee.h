// A slow, literal referee for the rules, kept apart from the engine's line scans: it plays the
// stone on its own grid, walks whole lines, collects each four as the set of its four stones and
// recurses on three points exactly as the definitions read. Shared by the rules tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rules/rules.h"
#include "types.h"

namespace referee {

enum Stone : uint8_t { NONE, BLACK, WHITE, WALL };
enum Reason { LEGAL, WINS, OVERLINE, DOUBLE_FOUR, DOUBLE_THREE };

struct Grid {
  int width = 0, height = 0;
  std::array<Stone, MAX_CELLS> cells{};
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  Stone at(int x, int y) const { return inside(x, y) ? cells[y * width + x] : WALL; }
  void set(int x, int y, Stone s) { cells[y * width + x] = s; }
};

struct Rules {
  bool exact_black, exact_white, caro;
};

inline Rules rules_of(const GameRule& rule) {
  return {rule.exact_five || rule.renju, rule.exact_five, rule.caro};
}

inline Grid grid_of(const CellValue* board, Geometry geometry, const GameRule& rule) {
  Grid grid;
  grid.width = geometry.width;
  grid.height = geometry.height;
  for (int x = 0; x < geometry.width; ++x) {
    for (int y = 0; y < geometry.height; ++y) {
      const CellValue v = board[board_index(x, y)];
      grid.set(x, y,
               v == EMPTY_CELL     ? NONE
               : v == BLOCKED_CELL ? WALL
               : v == rule.black   ? BLACK
                                   : WHITE);
    }
  }
  return grid;
}

constexpr int DIRS[4][2] = {{1, 0}, {0, 1}, {1, -1}, {1, 1}};

// The maximal row of `s` through (x, y) in direction d, as its cells.
inline std::vector<std::pair<int, int>> row_through(const Grid& g, int x, int y, int d, Stone s) {
  std::vector<std::pair<int, int>> row;
  if (g.at(x, y) != s) return row;
  int sx = x, sy = y;
  while (g.at(sx - DIRS[d][0], sy - DIRS[d][1]) == s) sx -= DIRS[d][0], sy -= DIRS[d][1];
  for (; g.at(sx, sy) == s; sx += DIRS[d][0], sy += DIRS[d][1]) row.push_back({sx, sy});
  return row;
}

// Whether the row of the stone at (x, y) in direction d is a winning five for its colour.
inline bool wins_in(const Grid& g, int x, int y, int d, const Rules& rules) {
  const Stone s = g.at(x, y);
  const auto row = row_through(g, x, y, d, s);
  const int n = static_cast<int>(row.size());
  if (n < 5 || (n > 5 && (s == BLACK ? rules.exact_black : rules.exact_white))) return false;
  const Stone other = s == BLACK ? WHITE : BLACK;
  const bool before =
      g.at(row.front().first - DIRS[d][0], row.front().second - DIRS[d][1]) == other;
  const bool after = g.at(row.back().first + DIRS[d][0], row.back().second + DIRS[d][1]) == other;
  return !(rules.caro && before && after);
}

inline bool wins(const Grid& g, int x, int y, const Rules& rules) {
  for (int d = 0; d < 4; ++d) {
    if (wins_in(g, x, y, d, rules)) return true;
  }
  return false;
}

// The empty cells of the whole line through (x, y) in direction d.
inline std::vector<std::pair<int, int>> empty_on_line(const Grid& g, int x, int y, int d) {
  std::vector<std::pair<int, int>> cells;
  for (int k = -MAX_SIDE; k <= MAX_SIDE; ++k) {
    const int cx = x + k * DIRS[d][0], cy = y + k * DIRS[d][1];
    if (g.inside(cx, cy) && g.at(cx, cy) == NONE) cells.push_back({cx, cy});
  }
  return cells;
}

// The fours through black's stone at (x, y) in direction d: for every empty cell of the line that
// would make a winning five containing (x, y), the four stones it completes. One set met twice
// is a straight four (two cells complete it).
inline std::vector<std::vector<std::pair<int, int>>> completed_fours(Grid g, int x, int y, int d,
                                                                     const Rules& rules) {
  std::vector<std::vector<std::pair<int, int>>> fours;
  for (auto [ex, ey] : empty_on_line(g, x, y, d)) {
    g.set(ex, ey, BLACK);
    auto row = row_through(g, ex, ey, d, BLACK);
    if (wins_in(g, ex, ey, d, rules) &&
        std::find(row.begin(), row.end(), std::make_pair(x, y)) != row.end()) {
      row.erase(std::find(row.begin(), row.end(), std::make_pair(ex, ey)));
      fours.push_back(row);
    }
    g.set(ex, ey, NONE);
  }
  return fours;
}

inline size_t four_count(const Grid& g, int x, int y, int d, const Rules& rules) {
  const auto fours = completed_fours(g, x, y, d, rules);
  return std::set<std::vector<std::pair<int, int>>>(fours.begin(), fours.end()).size();
}

inline bool straight_four_in(const Grid& g, int x, int y, int d, const Rules& rules) {
  return four_count(g, x, y, d, rules) < completed_fours(g, x, y, d, rules).size();
}

// Why black may or may not play the empty cell (x, y). `three_shapes`, when given, counts the
// lines that hold a three whether or not its four point is playable.
inline Reason judge(Grid g, int x, int y, const Rules& rules, int* three_shapes = nullptr) {
  g.set(x, y, BLACK);
  if (wins(g, x, y, rules)) return WINS;
  for (int d = 0; d < 4; ++d) {
    if (row_through(g, x, y, d, BLACK).size() > 5) return OVERLINE;
  }
  size_t fours = 0;
  for (int d = 0; d < 4; ++d) fours += four_count(g, x, y, d, rules);
  if (fours >= 2) return DOUBLE_FOUR;
  int open_threes = 0, shapes = 0;
  for (int d = 0; d < 4; ++d) {
    if (four_count(g, x, y, d, rules) > 0) continue;
    bool shape = false, open = false;
    for (auto [ex, ey] : empty_on_line(g, x, y, d)) {
      Grid with = g;
      with.set(ex, ey, BLACK);
      const auto row = row_through(with, ex, ey, d, BLACK);
      if (std::find(row.begin(), row.end(), std::make_pair(x, y)) == row.end()) continue;
      if (!straight_four_in(with, x, y, d, rules)) continue;
      shape = true;
      const Reason there = judge(g, ex, ey, rules);
      if (there == LEGAL || there == WINS) {
        open = true;
        break;
      }
    }
    shapes += shape;
    open_threes += open;
  }
  if (three_shapes) *three_shapes = shapes;
  return open_threes >= 2 ? DOUBLE_THREE : LEGAL;
}

inline bool forbidden(const CellValue* board, Geometry geometry, int cell, const GameRule& rule) {
  if (!rule.renju) return false;
  const Grid g = grid_of(board, geometry, rule);
  const Reason r = judge(g, cell / MAX_SIDE, cell % MAX_SIDE, rules_of(rule));
  return r == OVERLINE || r == DOUBLE_FOUR || r == DOUBLE_THREE;
}

inline bool wins_with(const CellValue* board, Geometry geometry, int cell, CellValue side,
                      const GameRule& rule) {
  Grid g = grid_of(board, geometry, rule);
  const int x = cell / MAX_SIDE, y = cell % MAX_SIDE;
  g.set(x, y, side == rule.black ? BLACK : WHITE);
  return wins(g, x, y, rules_of(rule));
}

// Random renju positions with forbidden shapes planted: scattered stones of both sides, then
// around a few cells two or three lines each given several black stones within reach.
struct RandomPosition {
  int width, height;
  CellValue board[MAX_CELLS];
  Geometry geometry() const { return make_geometry(width, height); }
};

inline RandomPosition random_position(std::mt19937& random, CellValue black) {
  RandomPosition p;
  p.width = 9 + static_cast<int>(random() % 7);
  p.height = 9 + static_cast<int>(random() % 7);
  std::fill(std::begin(p.board), std::end(p.board), EMPTY_CELL);
  const CellValue white = black == ENGINE_STONE ? OPPONENT_STONE : ENGINE_STONE;
  const unsigned black_share = 5 + random() % 20, white_share = 5 + random() % 20;
  for (int x = 0; x < p.width; ++x) {
    for (int y = 0; y < p.height; ++y) {
      const unsigned roll = random() % 100;
      p.board[board_index(x, y)] = roll < black_share                 ? black
                                   : roll < black_share + white_share ? white
                                   : roll == 99                       ? BLOCKED_CELL
                                                                      : EMPTY_CELL;
    }
  }
  for (int plant = 0; plant < 4; ++plant) {
    const int x = static_cast<int>(random() % p.width), y = static_cast<int>(random() % p.height);
    const int lines = 2 + static_cast<int>(random() % 2);
    for (int line = 0; line < lines; ++line) {
      const int d = static_cast<int>(random() % 4);
      const int stones = 2 + static_cast<int>(random() % 3);
      for (int s = 0; s < stones; ++s) {
        int k = static_cast<int>(random() % 9) - 4;
        if (k == 0) k = 1;
        const int cx = x + k * DIRS[d][0], cy = y + k * DIRS[d][1];
        if (cx >= 0 && cy >= 0 && cx < p.width && cy < p.height) {
          p.board[board_index(cx, cy)] = black;
        }
      }
    }
    p.board[board_index(x, y)] = EMPTY_CELL;
  }
  return p;
}

// How often the referee gave each answer on every empty cell of the sample, and on how many
// cells `is_forbidden_under_test` disagreed with it.
struct Agreement {
  int disagreements = 0;
  int reasons[5] = {};
  int saved_by_recursion = 0;  // two three shapes, but fewer than two open threes
  std::string first_disagreement;
};

template <typename Forbidden>
Agreement compare_with_referee(Forbidden is_forbidden_under_test, int positions, uint32_t seed) {
  std::mt19937 random(seed);
  Agreement agreement;
  for (int n = 0; n < positions; ++n) {
    const CellValue black = n % 2 ? ENGINE_STONE : OPPONENT_STONE;
    const GameRule rule = decode_rule(n % 3 == 2 ? 12 : 4, black);
    const RandomPosition p = random_position(random, black);
    const Grid g = grid_of(p.board, p.geometry(), rule);
    for (int x = 0; x < p.width; ++x) {
      for (int y = 0; y < p.height; ++y) {
        if (p.board[board_index(x, y)] != EMPTY_CELL) continue;
        int shapes = 0;
        const Reason reason = judge(g, x, y, rules_of(rule), &shapes);
        ++agreement.reasons[reason];
        if (reason == LEGAL && shapes >= 2) ++agreement.saved_by_recursion;
        const bool expected = reason == OVERLINE || reason == DOUBLE_FOUR || reason == DOUBLE_THREE;
        if (is_forbidden_under_test(p.board, p.geometry(), board_index(x, y), rule) != expected &&
            agreement.disagreements++ == 0) {
          agreement.first_disagreement = "position " + std::to_string(n) + " cell " +
                                         std::to_string(x) + "," + std::to_string(y) +
                                         " referee reason " + std::to_string(reason);
        }
      }
    }
  }
  return agreement;
}

}  // namespace referee
