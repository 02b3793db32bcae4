// Forbidden points are found by line scans, not pattern tables. A question about one cell reads
// the eleven cells within reach on each of its four lines into three bit masks (black, empty,
// opponent) and answers from them with a few shifts; there is nothing to build at start-up and
// no table to keep per rule combination (caro would need four kinds of cell, a million entries
// per line). The cost is a few hundred operations at most, and most cells are settled by the
// count of black stones in reach before any shape is examined. Only a suspected double three
// copies the board, to place stones for the recursive test of each three's four point.
#include "rules/rules.h"

#include <bit>
#include <cstring>

GameRule decode_rule(int32_t value, CellValue black) {
  GameRule rule;
  rule.exact_five = (value & 1) != 0;
  rule.renju = (value & 4) != 0 || (value & 0xF) == 2;
  rule.caro = (value & 8) != 0;
  rule.black = black;
  return rule;
}

CellValue black_side(const CellValue* cells, Geometry geometry, CellValue to_move) {
  int engine = 0, opponent = 0;
  for (int x = 0; x < geometry.width; ++x) {
    for (int y = 0; y < geometry.height; ++y) {
      engine += cells[board_index(x, y)] == ENGINE_STONE;
      opponent += cells[board_index(x, y)] == OPPONENT_STONE;
    }
  }
  if (engine != opponent) return engine > opponent ? ENGINE_STONE : OPPONENT_STONE;
  return to_move;
}

bool makes_win(const CellValue* cells, Geometry geometry, int cell, CellValue side,
               const GameRule& rule) {
  const int x = cell / MAX_SIDE, y = cell % MAX_SIDE;
  const bool exact = needs_exact_five(rule, side);
  const CellValue opponent = side == ENGINE_STONE ? OPPONENT_STONE : ENGINE_STONE;
  for (int d = 0; d < 4; ++d) {
    int length = 1;
    bool blocked_ends[2] = {false, false};
    for (int sense = 0; sense < 2; ++sense) {
      const int dx = sense ? -LINE_DX[d] : LINE_DX[d], dy = sense ? -LINE_DY[d] : LINE_DY[d];
      int cx = x + dx, cy = y + dy;
      while (on_board(geometry, cx, cy) && cells[board_index(cx, cy)] == side) {
        ++length;
        cx += dx;
        cy += dy;
      }
      blocked_ends[sense] = on_board(geometry, cx, cy) && cells[board_index(cx, cy)] == opponent;
    }
    if (length < 5 || (exact && length != 5)) continue;
    if (rule.caro && blocked_ends[0] && blocked_ends[1]) continue;
    return true;
  }
  return false;
}

namespace {

// The cells at offsets -5..5 along one line through the cell asked about, bit k + 5 for offset
// k. The cell itself counts as black. Cells outside the board are in none of the masks.
constexpr int REACH = 5;
constexpr int CENTER = REACH;
constexpr uint32_t bit(int at) {
  return 1u << at;
}
struct LineWindow {
  uint32_t black;
  uint32_t empty;
  uint32_t opponent;
};

LineWindow read_window(const CellValue* cells, Geometry geometry, int x, int y, int d,
                       CellValue black) {
  LineWindow window{bit(CENTER), 0, 0};
  for (int k = -REACH; k <= REACH; ++k) {
    const int cx = x + k * LINE_DX[d], cy = y + k * LINE_DY[d];
    if (k == 0 || !on_board(geometry, cx, cy)) continue;
    const CellValue value = cells[board_index(cx, cy)];
    if (value == black) {
      window.black |= bit(k + REACH);
    } else if (value == EMPTY_CELL) {
      window.empty |= bit(k + REACH);
    } else if (value != BLOCKED_CELL) {
      window.opponent |= bit(k + REACH);
    }
  }
  return window;
}

// Length and lowest bit of the run of stones through bit `at` (which must be a stone).
int run_through(uint32_t stones, int at, int& low) {
  low = at;
  int high = at;
  while (low > 0 && (stones & bit(low - 1))) --low;
  while (high < 2 * REACH && (stones & bit(high + 1))) ++high;
  return high - low + 1;
}

// A run of exactly five from `low` wins for black unless caro finds both ends blocked. A run
// through the center reaching the window's edge is at least six long, so the ends of a five
// always lie inside the window.
bool five_wins(const LineWindow& window, int low, bool caro) {
  return !(caro && (window.opponent & bit(low - 1)) && (window.opponent & bit(low + 5)));
}

// Whether a black stone on the empty bit `at` completes a winning five through the center.
bool completes_five(const LineWindow& window, int at, bool caro) {
  int low;
  const int length = run_through(window.black | bit(at), at, low);
  if (length != 5 || low > CENTER || low + 4 < CENTER) return false;
  return five_wins(window, low, caro);
}

// The cells that complete a five through the center: the fours the center stone is part of.
uint32_t five_points(const LineWindow& window, bool caro) {
  uint32_t points = 0;
  for (uint32_t free = window.empty & 0x3FE; free; free &= free - 1) {
    const int at = std::countr_zero(free);
    if (completes_five(window, at, caro)) points |= bit(at);
  }
  return points;
}

// Two five points five cells apart bound one straight four (.XXXX.); any other pair are two
// fours on one line (X.XXX.X, XX.XX.XX). A line has at most two five points through one stone.
bool is_straight_four(uint32_t points) {
  return std::popcount(points) == 2 && (points >> 5 & points) != 0;
}
int four_count(uint32_t points) {
  return is_straight_four(points) ? 1 : std::popcount(points);
}

// The cells (offsets -3..3) where a black stone makes a straight four through the center: the
// four points of a three, open if one of them is not forbidden.
uint32_t three_points(const LineWindow& window, bool caro) {
  uint32_t points = 0;
  for (uint32_t free = window.empty & 0x1FC; free; free &= free - 1) {
    const int at = std::countr_zero(free);
    LineWindow with_stone = window;
    with_stone.black |= bit(at);
    with_stone.empty &= ~bit(at);
    if (is_straight_four(five_points(with_stone, caro))) points |= bit(at);
  }
  return points;
}

enum class Verdict { LEGAL, FORBIDDEN, CHECK_THREES };

// Everything but the recursion: fives, overlines, fours, and the four points of each three.
Verdict classify(const CellValue* cells, Geometry geometry, int x, int y, const GameRule& rule,
                 uint32_t (&threes)[4]) {
  LineWindow windows[4];
  int busy_lines = 0;
  for (int d = 0; d < 4; ++d) {
    windows[d] = read_window(cells, geometry, x, y, d, rule.black);
    // Fewer than two other black stones within four cells: no five, four or three here.
    if (std::popcount(windows[d].black & 0x3DE) >= 2) ++busy_lines;
  }
  // A lone busy line can still hold an overline or two fours; a quiet board holds nothing.
  if (busy_lines == 0) return Verdict::LEGAL;
  bool overline = false;
  for (const LineWindow& window : windows) {
    int low;
    const int length = run_through(window.black, CENTER, low);
    if (length == 5 && five_wins(window, low, rule.caro)) return Verdict::LEGAL;
    overline |= length > 5;
  }
  if (overline) return Verdict::FORBIDDEN;
  int fours = 0, three_lines = 0;
  for (int d = 0; d < 4; ++d) {
    threes[d] = 0;
    const int line_fours = four_count(five_points(windows[d], rule.caro));
    fours += line_fours;
    if (line_fours == 0 && busy_lines >= 2) {
      threes[d] = three_points(windows[d], rule.caro);
      three_lines += threes[d] != 0;
    }
  }
  if (fours >= 2) return Verdict::FORBIDDEN;
  return three_lines >= 2 ? Verdict::CHECK_THREES : Verdict::LEGAL;
}

bool forbidden_on(CellValue* cells, Geometry geometry, int x, int y, const GameRule& rule);

// Counts the threes whose four point black may play, with the stone placed on a scratch board.
bool is_double_three(CellValue* cells, Geometry geometry, int x, int y, const GameRule& rule,
                     const uint32_t (&threes)[4]) {
  cells[board_index(x, y)] = rule.black;
  int open_threes = 0;
  for (int d = 0; d < 4 && open_threes < 2; ++d) {
    for (uint32_t points = threes[d]; points; points &= points - 1) {
      const int k = std::countr_zero(points) - REACH;
      if (!forbidden_on(cells, geometry, x + k * LINE_DX[d], y + k * LINE_DY[d], rule)) {
        ++open_threes;
        break;
      }
    }
  }
  cells[board_index(x, y)] = EMPTY_CELL;
  return open_threes >= 2;
}

bool forbidden_on(CellValue* cells, Geometry geometry, int x, int y, const GameRule& rule) {
  uint32_t threes[4];
  const Verdict verdict = classify(cells, geometry, x, y, rule, threes);
  if (verdict != Verdict::CHECK_THREES) return verdict == Verdict::FORBIDDEN;
  return is_double_three(cells, geometry, x, y, rule, threes);
}

}  // namespace

bool is_forbidden(const CellValue* cells, Geometry geometry, int cell, const GameRule& rule) {
  if (!rule.renju || cell < 0 || cell >= MAX_CELLS) return false;
  const int x = cell / MAX_SIDE, y = cell % MAX_SIDE;
  if (!on_board(geometry, x, y) || cells[cell] != EMPTY_CELL) return false;
  uint32_t threes[4];
  const Verdict verdict = classify(cells, geometry, x, y, rule, threes);
  if (verdict != Verdict::CHECK_THREES) return verdict == Verdict::FORBIDDEN;
  CellValue scratch[MAX_CELLS];
  std::memcpy(scratch, cells, sizeof scratch);
  return is_double_three(scratch, geometry, x, y, rule, threes);
}
