// Boards drawn as text, and a slow referee for threat proofs: whole-board scans straight from
// the definition of a win by continuous fours, to check the solver against.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "solver/solver.h"
#include "types.h"

namespace solver_referee {

constexpr CellValue X = ENGINE_STONE;
constexpr CellValue O = OPPONENT_STONE;

// A board drawn row by row (y downwards, x across): X engine, O opponent, # blocked, . empty.
struct Diagram {
  int width = 0;
  int height = 0;
  CellValue cells[MAX_CELLS] = {};
};

inline Diagram draw(const std::vector<std::string>& rows) {
  Diagram d;
  d.height = static_cast<int>(rows.size());
  d.width = static_cast<int>(rows[0].size());
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) {
      const char c = rows[y][x];
      d.cells[board_index(x, y)] = c == 'X' ? X : c == 'O' ? O : c == '#' ? BLOCKED_CELL : 0;
    }
  }
  return d;
}

// The referee: VCF straight from the definition, scanning the whole board at every step.
struct Referee {
  int width;
  int height;
  GameRule rule;
  CellValue cells[MAX_CELLS];

  CellValue at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return BLOCKED_CELL;
    return cells[board_index(x, y)];
  }

  bool wins_at(int x, int y, CellValue side) const {
    const CellValue other = side == X ? O : X;
    const int dx[4] = {1, 0, 1, 1};
    const int dy[4] = {0, 1, 1, -1};
    for (int d = 0; d < 4; ++d) {
      int back = 0;
      while (at(x - (back + 1) * dx[d], y - (back + 1) * dy[d]) == side) ++back;
      int ahead = 0;
      while (at(x + (ahead + 1) * dx[d], y + (ahead + 1) * dy[d]) == side) ++ahead;
      const int length = back + 1 + ahead;
      if (length < 5 || (rule.exact_five && length != 5)) continue;
      const bool closed_back = at(x - (back + 1) * dx[d], y - (back + 1) * dy[d]) == other;
      const bool closed_ahead = at(x + (ahead + 1) * dx[d], y + (ahead + 1) * dy[d]) == other;
      if (rule.caro && closed_back && closed_ahead) continue;
      return true;
    }
    return false;
  }

  template <typename Visit>
  void for_empty(Visit visit) const {
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < height; ++y)
        if (cells[board_index(x, y)] == EMPTY_CELL) visit(x, y);
  }

  std::vector<std::pair<int, int>> five_cells(CellValue side) const {
    std::vector<std::pair<int, int>> found;
    for_empty([&](int x, int y) {
      if (wins_at(x, y, side)) found.push_back({x, y});
    });
    return found;
  }

  // After the attacker's stone: the defender may not have a five, and every reply that leaves the
  // attacker without one must lose (under caro a stone beyond a five's end spoils it as well as
  // one on its five cell).
  bool attacker_wins_after_four(CellValue attacker, int depth) {
    const CellValue defender = attacker == X ? O : X;
    if (!five_cells(defender).empty() || five_cells(attacker).empty()) return false;
    bool won = true;
    for_empty([&](int x, int y) {
      if (!won) return;
      cells[board_index(x, y)] = defender;
      if (five_cells(attacker).empty()) won = vcf(attacker, depth);
      cells[board_index(x, y)] = EMPTY_CELL;
    });
    return won;
  }

  bool vcf(CellValue attacker, int depth) {
    if (!five_cells(attacker).empty()) return true;
    if (depth == 0) return false;
    bool won = false;
    for_empty([&](int x, int y) {
      if (won) return;
      cells[board_index(x, y)] = attacker;
      won = attacker_wins_after_four(attacker, depth - 1);
      cells[board_index(x, y)] = EMPTY_CELL;
    });
    return won;
  }
};

inline Referee referee_of(const Diagram& d, const GameRule& rule) {
  Referee r{d.width, d.height, rule, {}};
  std::memcpy(r.cells, d.cells, sizeof r.cells);
  return r;
}

}  // namespace solver_referee
