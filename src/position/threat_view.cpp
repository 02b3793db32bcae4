// A cell's code comes from four line shapes, one per direction, and each shape from two tables:
// the five cells on either side of the cell, read from the packed line in one shift, name a half
// class, and the two classes name the shape. Half classes keep only what can matter to a five
// through the cell (cells beyond the first opponent stone or wall do not, the fifth cell only as
// the end or the continuation of a run), so there are about a hundred of them and the table of
// pairs is small enough to build at first use by placing stones on an eleven-cell line. A change
// touches one direction of the cells on each of its lines: only that shape is read again, and the
// code follows from the four stored shapes by a table of their combinations.
#include "position/threat_view.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

// Line shapes, weakest first; bit 3 marks a run of six or more through the cell, which forbids
// it to renju's black unless another line makes five.
enum LineShape : uint8_t {
  LINE_NONE,
  LINE_THREE,     // some stone more makes a straight four through the cell
  LINE_FOUR,      // one five point
  LINE_FOUR_TWO,  // two five points that are no straight four (X.XXX.X)
  LINE_OPEN_FOUR,
  LINE_FIVE,
};
constexpr uint8_t SHAPE_MASK = 7;
constexpr uint8_t OVERLINE_BIT = 8;

// Two bits a cell, as the lines hold them; and as a line reads from one side.
constexpr uint8_t RAW_EMPTY = 0, RAW_ENGINE = 1, RAW_OPPONENT = 2, RAW_WALL = 3;
constexpr uint8_t OWN = 1, OTHER = 2, WALL = 3;
constexpr int MARGIN = 5;
constexpr int HALF = 5;
constexpr int HALF_PATTERNS = 1 << (2 * HALF);
constexpr int MAX_CLASSES = 128;

// Variant bits: exact five (also renju's black), caro, and whether two five points on a line
// must stand apart to count as two (caro, but not for renju's black, whose forbidden points count
// them by their shapes).
constexpr uint8_t VARIANT_EXACT = 1, VARIANT_CARO = 2, VARIANT_APART = 4;
constexpr uint8_t VARIANT_FIVES = VARIANT_EXACT | VARIANT_CARO;

struct VariantTables {
  // [side][0: cells outward from the cell, low bits nearest; 1: the cells before it, high bits
  // nearest] -> half class.
  uint8_t half_class[2][2][HALF_PATTERNS];
  uint8_t shape[MAX_CLASSES][MAX_CLASSES];  // [class before][class after]
  int class_count;
};

uint8_t from_side(uint8_t raw, int side) {
  if (side == 1 && (raw == RAW_ENGINE || raw == RAW_OPPONENT)) return 3 - raw;
  return raw;
}

// The run of own stones through `at` on the eleven-cell line a (the cell asked about at 5).
void run_bounds(const uint8_t* a, int at, int& low, int& high) {
  low = high = at;
  while (low > 0 && a[low - 1] == OWN) --low;
  while (high < 2 * HALF && a[high + 1] == OWN) ++high;
}

// Whether the own stone at `at` is part of a winning five. Beyond the line's ends nothing blocks:
// a representative line never has a run that reaches them and matters.
bool wins_at(const uint8_t* a, int at, uint8_t variant) {
  int low, high;
  run_bounds(a, at, low, high);
  const int length = high - low + 1;
  if (length < 5 || ((variant & VARIANT_EXACT) && length != 5)) return false;
  if (variant & VARIANT_CARO) {
    const bool low_blocked = low > 0 && a[low - 1] == OTHER;
    const bool high_blocked = high < 2 * HALF && a[high + 1] == OTHER;
    if (low_blocked && high_blocked) return false;
  }
  return true;
}

// The five points through the centre (an own stone): at most the empty cell at each end of its
// run, within four steps. Writes them ascending, returns how many.
int five_points(uint8_t* a, uint8_t variant, int* points) {
  int low, high, count = 0;
  run_bounds(a, HALF, low, high);
  for (const int end : {low - 1, high + 1}) {
    if (end < 1 || end > 2 * HALF - 1 || a[end] != RAW_EMPTY) continue;
    a[end] = OWN;
    if (wins_at(a, end, variant)) points[count++] = end;
    a[end] = RAW_EMPTY;
  }
  return count;
}

// Under caro one stone can stop two five points: on the one, it may close the far end of the
// other's five, whose near end is closed already (O.XXXX. and its like). Two points make two
// threats only when each five still wins with the opponent on the other point.
bool points_stand_apart(uint8_t* a, uint8_t variant, const int* points) {
  if (!(variant & VARIANT_APART)) return true;
  bool apart = true;
  for (int i = 0; i < 2 && apart; ++i) {
    a[points[i]] = OWN;
    a[points[1 - i]] = OTHER;
    apart = wins_at(a, points[i], variant);
    a[points[0]] = a[points[1]] = RAW_EMPTY;
  }
  return apart;
}

bool straight_four(uint8_t* a, uint8_t variant) {
  int points[2];
  return five_points(a, variant, points) == 2 && points[1] - points[0] == 5 &&
         points_stand_apart(a, variant, points);
}

uint8_t line_shape(uint8_t* a, uint8_t variant) {
  a[HALF] = OWN;
  int low, high;
  run_bounds(a, HALF, low, high);
  const uint8_t overline = high - low + 1 > 5 ? OVERLINE_BIT : 0;
  uint8_t shape = LINE_NONE;
  int points[2];
  if (wins_at(a, HALF, variant)) {
    shape = LINE_FIVE;
  } else if (const int count = five_points(a, variant, points); count > 0) {
    if (count == 1 || !points_stand_apart(a, variant, points)) {
      shape = LINE_FOUR;
    } else {
      shape = points[1] - points[0] == 5 ? LINE_OPEN_FOUR : LINE_FOUR_TWO;
    }
  } else {
    for (int e = 1; e < 2 * HALF && shape == LINE_NONE; ++e) {
      if (a[e] != RAW_EMPTY) continue;
      a[e] = OWN;
      if (straight_four(a, variant)) shape = LINE_THREE;
      a[e] = RAW_EMPTY;
    }
  }
  a[HALF] = RAW_EMPTY;
  return static_cast<uint8_t>(shape | overline);
}

// A half (nearest cell first, as one side reads it) reduced to what can matter: without caro an
// opponent stone and a wall both only end runs; cells past the first of them do not count; the
// fifth cell counts as a continuation of a run (exact five) or an opponent's end (caro), nothing
// else. Under caro without exact five the caller has already turned an own fifth stone into the
// end of its run, so it never reads as own here.
std::array<uint8_t, HALF> canonical_half(std::array<uint8_t, HALF> cells, uint8_t variant) {
  const bool caro = variant & VARIANT_CARO, exact = variant & VARIANT_EXACT;
  for (int k = 0; k < HALF; ++k) {
    if (!caro && cells[k] == WALL) cells[k] = OTHER;
    if (cells[k] != OTHER && cells[k] != WALL) continue;
    for (int j = k + 1; j < HALF; ++j) cells[j] = WALL;
    return cells;
  }
  uint8_t& fifth = cells[HALF - 1];
  if (fifth == OWN) {
    fifth = exact ? OWN : RAW_EMPTY;
  } else if (fifth == OTHER && !caro) {
    fifth = RAW_EMPTY;
  }
  return cells;
}

VariantTables build_tables(uint8_t variant) {
  VariantTables tables{};
  std::array<std::array<uint8_t, HALF>, MAX_CLASSES> representative{};
  int16_t class_of[HALF_PATTERNS];
  std::memset(class_of, -1, sizeof class_of);
  for (int side = 0; side < 2; ++side) {
    for (int pattern = 0; pattern < HALF_PATTERNS; ++pattern) {
      for (int orientation = 0; orientation < 2; ++orientation) {
        std::array<uint8_t, HALF> cells;
        for (int k = 0; k < HALF; ++k) {
          const int slot = orientation == 0 ? k : HALF - 1 - k;
          cells[k] = from_side(static_cast<uint8_t>(pattern >> (2 * slot) & 3), side);
        }
        cells = canonical_half(cells, variant);
        int key = 0;
        for (int k = 0; k < HALF; ++k) key |= cells[k] << (2 * k);
        if (class_of[key] < 0) {
          representative[tables.class_count] = cells;
          class_of[key] = static_cast<int16_t>(tables.class_count++);
        }
        tables.half_class[side][orientation][pattern] = static_cast<uint8_t>(class_of[key]);
      }
    }
  }
  for (int before = 0; before < tables.class_count; ++before) {
    for (int after = 0; after < tables.class_count; ++after) {
      uint8_t line[2 * HALF + 1];
      line[HALF] = RAW_EMPTY;
      for (int k = 0; k < HALF; ++k) {
        line[HALF - 1 - k] = representative[before][k];
        line[HALF + 1 + k] = representative[after][k];
      }
      tables.shape[before][after] = line_shape(line, variant);
    }
  }
  return tables;
}

template <int VARIANT>
const VariantTables& tables_of() {
  static const VariantTables tables = build_tables(VARIANT);
  return tables;
}

const VariantTables& variant_tables(int variant) {
  // Each built on its first use only: a game under one rule builds one or two. Caro without
  // VARIANT_APART is renju's black under caro alone, which needs exact five.
  switch (variant) {
    case 0:
      return tables_of<0>();
    case VARIANT_EXACT:
      return tables_of<VARIANT_EXACT>();
    case VARIANT_FIVES:
      return tables_of<VARIANT_FIVES>();
    case VARIANT_CARO | VARIANT_APART:
      return tables_of<VARIANT_CARO | VARIANT_APART>();
    default:
      return tables_of<VARIANT_FIVES | VARIANT_APART>();
  }
}

// The code of four line shapes (three bits each), and bit 3 when the lines hold two fours or two
// threes: renju's double four and double three, by the patterns.
constexpr uint8_t PATTERN_FORBIDDEN = 8;
constexpr auto COMBINATIONS = [] {
  std::array<uint8_t, 1 << 12> table{};
  for (int index = 0; index < (1 << 12); ++index) {
    int fives = 0, fours = 0, four_lines = 0, open_fours = 0, threes = 0;
    for (int d = 0; d < 4; ++d) {
      const int shape = index >> (3 * d) & 7;
      fives += shape == LINE_FIVE;
      four_lines += shape >= LINE_FOUR && shape <= LINE_OPEN_FOUR;
      fours += shape == LINE_FOUR_TWO ? 2 : shape == LINE_FOUR || shape == LINE_OPEN_FOUR;
      open_fours += shape == LINE_OPEN_FOUR;
      threes += shape == LINE_THREE;
    }
    CellThreat code = CellThreat::NONE;
    if (fives > 0) {
      code = CellThreat::FIVE;
    } else if (fours >= 2) {
      code = CellThreat::DOUBLE_FOUR;
    } else if (open_fours > 0) {
      code = CellThreat::OPEN_FOUR;
    } else if (four_lines > 0 && threes > 0) {
      code = CellThreat::FOUR_THREE;
    } else if (threes >= 2) {
      code = CellThreat::DOUBLE_THREE;
    } else if (four_lines > 0) {
      code = CellThreat::FOUR;
    } else if (threes > 0) {
      code = CellThreat::OPEN_THREE;
    }
    const bool forbidden = fives == 0 && (fours >= 2 || threes >= 2);
    table[index] = static_cast<uint8_t>(static_cast<uint8_t>(code) | (forbidden ? 8 : 0));
  }
  return table;
}();

// Which line of each direction holds a cell, and its step along that line: (1, 0) by row,
// (0, 1) by column, the diagonals by x + y and x - y, each walked by x.
struct LinePlaces {
  uint8_t line[4][MAX_CELLS];
  uint8_t step[4][MAX_CELLS];
};
constexpr LinePlaces LINE_PLACES = [] {
  LinePlaces places{};
  for (int x = 0; x < MAX_SIDE; ++x) {
    for (int y = 0; y < MAX_SIDE; ++y) {
      const int cell = x * MAX_SIDE + y;
      const int lines[4] = {y, x, x + y, x - y + MAX_SIDE - 1};
      const int steps[4] = {x, y, x, x};
      for (int d = 0; d < 4; ++d) {
        places.line[d][cell] = static_cast<uint8_t>(lines[d]);
        places.step[d][cell] = static_cast<uint8_t>(steps[d]);
      }
    }
  }
  return places;
}();

uint8_t raw_value(CellValue value) {
  if (value == EMPTY_CELL) return RAW_EMPTY;
  if (value == ENGINE_STONE) return RAW_ENGINE;
  if (value == OPPONENT_STONE) return RAW_OPPONENT;
  return RAW_WALL;
}

void set_bit(CellSet& set, int cell) {
  set.words[cell >> 6] |= 1ull << (cell & 63);
}
void clear_bit(CellSet& set, int cell) {
  set.words[cell >> 6] &= ~(1ull << (cell & 63));
}

// Under caro without exact five an own stone on the fifth cell continues a run whose far end
// decides whether a five there is blocked: the fifth cell then reads as that end (an opponent's
// stone, or empty for anything else).
uint32_t caro_half(uint64_t line, int first_slot, int direction, uint32_t half, int shift,
                   uint8_t own, uint8_t other) {
  int slot = first_slot + direction * HALF;
  while (slot >= 0 && slot < 32 && (line >> (2 * slot) & 3) == own) slot += direction;
  const uint8_t end = slot >= 0 && slot < 32 ? (line >> (2 * slot) & 3) : RAW_WALL;
  const uint32_t replaced = end == other ? other : RAW_EMPTY;
  return (half & ~(3u << shift)) | replaced << shift;
}

// The shape for side of the empty cell at `slot` of a packed line.
uint8_t shape_at(const ThreatView& view, const VariantTables& tables, int side, uint64_t line,
                 int slot) {
  uint32_t after = static_cast<uint32_t>(line >> (2 * (slot + 1))) & (HALF_PATTERNS - 1);
  uint32_t before = static_cast<uint32_t>(line >> (2 * (slot - HALF))) & (HALF_PATTERNS - 1);
  if ((view.variant[side] & VARIANT_FIVES) == VARIANT_CARO) {
    const uint8_t own = side == 0 ? RAW_ENGINE : RAW_OPPONENT;
    const uint8_t other = side == 0 ? RAW_OPPONENT : RAW_ENGINE;
    if ((after >> 8) == own) after = caro_half(line, slot + 1, 1, after, 8, own, other);
    if ((before & 3) == own) before = caro_half(line, slot - 1, -1, before, 0, own, other);
  }
  return tables.shape[tables.half_class[side][1][before]][tables.half_class[side][0][after]];
}

// The shape of direction d at the empty cell for side.
uint8_t read_shape(const ThreatView& view, const VariantTables& tables, int side, int d, int cell) {
  return shape_at(view, tables, side, view.lines[d][LINE_PLACES.line[d][cell]],
                  LINE_PLACES.step[d][cell] + MARGIN);
}

void set_code(ThreatView& view, int side, int cell, int code) {
  const int old = view.codes[side][cell];
  if (old == code) return;
  --view.counts[side][old];
  ++view.counts[side][code];
  view.codes[side][cell] = static_cast<uint8_t>(code);
  for (int level = old + 1; level <= code; ++level) set_bit(view.at_least[side][level], cell);
  for (int level = code + 1; level <= old; ++level) clear_bit(view.at_least[side][level], cell);
}

// One side's code of an empty cell from its stored shapes, and for renju's black its mark.
void recode_side(ThreatView& view, int side, int cell) {
  int index = 0, overline = 0;
  for (int d = 0; d < 4; ++d) {
    const uint8_t shape = view.shapes[side][d][cell];
    index |= (shape & SHAPE_MASK) << (3 * d);
    overline |= shape & OVERLINE_BIT;
  }
  const uint8_t combined = COMBINATIONS[index];
  const int code = combined & 7;
  set_code(view, side, cell, code);
  if (view.rule.renju && side == threat_side_index(view.rule.black)) {
    const bool maybe = code != static_cast<int>(CellThreat::FIVE) &&
                       ((combined & PATTERN_FORBIDDEN) != 0 || overline != 0);
    if (maybe) {
      set_bit(view.maybe_forbidden, cell);
    } else {
      clear_bit(view.maybe_forbidden, cell);
    }
  }
}

// Both sides' codes of an empty cell.
void recode(ThreatView& view, int cell) {
  for (int side = 0; side < 2; ++side) recode_side(view, side, cell);
}

void shape_all_lines(ThreatView& view, int cell) {
  for (int side = 0; side < 2; ++side) {
    const VariantTables& tables = variant_tables(view.variant[side]);
    for (int d = 0; d < 4; ++d)
      view.shapes[side][d][cell] = read_shape(view, tables, side, d, cell);
  }
}

void write_line_cell(ThreatView& view, int cell, uint8_t raw) {
  for (int d = 0; d < 4; ++d) {
    uint64_t& line = view.lines[d][LINE_PLACES.line[d][cell]];
    const int shift = 2 * (LINE_PLACES.step[d][cell] + MARGIN);
    line = (line & ~(3ull << shift)) | static_cast<uint64_t>(raw) << shift;
  }
}

// An empty cell joins the sets with code NONE; an occupied one leaves them.
void make_empty(ThreatView& view, int cell) {
  for (int side = 0; side < 2; ++side) {
    set_bit(view.at_least[side][0], cell);
    ++view.counts[side][0];
  }
}
void make_occupied(ThreatView& view, int cell) {
  for (int side = 0; side < 2; ++side) {
    set_code(view, side, cell, 0);
    clear_bit(view.at_least[side][0], cell);
    --view.counts[side][0];
    for (int d = 0; d < 4; ++d) view.shapes[side][d][cell] = 0;
  }
  clear_bit(view.maybe_forbidden, cell);
}

// The shape of direction d of the empty cell at `slot` of its packed line read again, for both
// sides. Most cells within reach keep their shape (a stone far along a line changes nothing
// there): only a side whose shape changed is coded again.
void reshape(ThreatView& view, const VariantTables* tables[2], int d, int cell, uint64_t line,
             int slot) {
  for (int side = 0; side < 2; ++side) {
    const uint8_t shape = shape_at(view, *tables[side], side, line, slot);
    if (shape == view.shapes[side][d][cell]) continue;
    view.shapes[side][d][cell] = shape;
    recode_side(view, side, cell);
  }
}

}  // namespace

void threat_view_refresh(ThreatView& view, const CellValue* board, Geometry geometry,
                         const GameRule& rule) {
  view = ThreatView{};
  view.geometry = geometry;
  view.rule = rule;
  for (int side = 0; side < 2; ++side) {
    const CellValue stone = side == 0 ? ENGINE_STONE : OPPONENT_STONE;
    const bool renju_black = rule.renju && stone == rule.black;
    view.variant[side] = static_cast<uint8_t>((needs_exact_five(rule, stone) ? VARIANT_EXACT : 0) |
                                              (rule.caro ? VARIANT_CARO : 0) |
                                              (rule.caro && !renju_black ? VARIANT_APART : 0));
  }
  for (auto& direction : view.lines) {
    for (uint64_t& line : direction) line = ~0ull;
  }
  for (int x = 0; x < geometry.width; ++x) {
    for (int y = 0; y < geometry.height; ++y) {
      write_line_cell(view, board_index(x, y), raw_value(board[board_index(x, y)]));
    }
  }
  for (int x = 0; x < geometry.width; ++x) {
    for (int y = 0; y < geometry.height; ++y) {
      const int cell = board_index(x, y);
      if (board[cell] != EMPTY_CELL) continue;
      make_empty(view, cell);
      shape_all_lines(view, cell);
      recode(view, cell);
    }
  }
}

void threat_view_change(ThreatView& view, const CellValue* board, int cell) {
  const uint8_t raw = raw_value(board[cell]);
  const int x = cell / MAX_SIDE, y = cell % MAX_SIDE;
  const uint64_t& row = view.lines[0][LINE_PLACES.line[0][cell]];
  const bool was_empty = (row >> (2 * (LINE_PLACES.step[0][cell] + MARGIN)) & 3) == RAW_EMPTY;
  write_line_cell(view, cell, raw);
  const VariantTables* tables[2] = {&variant_tables(view.variant[0]),
                                    &variant_tables(view.variant[1])};
  if (raw == RAW_EMPTY) {
    if (!was_empty) {
      make_empty(view, cell);
      shape_all_lines(view, cell);
      recode(view, cell);
    }
  } else if (was_empty) {
    make_occupied(view, cell);
  }
  // Caro without exact five: past a run of stones that starts next to the cell, a five's end can
  // lie beyond the five cells the tables read, so the cells up to five beyond the run are read
  // again too.
  const bool long_reach = view.rule.caro && ((view.variant[0] & VARIANT_FIVES) == VARIANT_CARO ||
                                             (view.variant[1] & VARIANT_FIVES) == VARIANT_CARO);
  const Geometry geometry = view.geometry;
  const LineExtents& extents = line_extents(geometry, x, y);
  for (int d = 0; d < 4; ++d) {
    const int step = LINE_STEP[d];
    // The line, read once: the cells within reach are its empty slots beside the cell's.
    const uint64_t line = view.lines[d][LINE_PLACES.line[d][cell]];
    const int slot = LINE_PLACES.step[d][cell] + MARGIN;
    for (int k = -extents.back[d]; k <= extents.forward[d]; ++k) {
      if (k != 0 && (line >> (2 * (slot + k)) & 3) == RAW_EMPTY) {
        reshape(view, tables, d, cell + k * step, line, slot + k);
      }
    }
    if (!long_reach) continue;
    for (const int sense : {-1, 1}) {
      const int dx = sense * LINE_DX[d], dy = sense * LINE_DY[d];
      const CellValue first =
          on_board(geometry, x + dx, y + dy) ? board[board_index(x + dx, y + dy)] : BLOCKED_CELL;
      if (first != ENGINE_STONE && first != OPPONENT_STONE) continue;
      int run = 1;
      while (on_board(geometry, x + (run + 1) * dx, y + (run + 1) * dy) &&
             board[board_index(x + (run + 1) * dx, y + (run + 1) * dy)] == first) {
        ++run;
      }
      for (int k = 6; k <= run + HALF; ++k) {
        const int cx = x + k * dx, cy = y + k * dy;
        if (!on_board(geometry, cx, cy)) break;
        if (board[board_index(cx, cy)] == EMPTY_CELL) {
          reshape(view, tables, d, board_index(cx, cy), line, slot + sense * k);
        }
      }
    }
  }
}

bool has_threat(const ThreatView& view, CellValue side, CellThreat at_least) {
  return threat_count(view, side, at_least) > 0;
}

int threat_count(const ThreatView& view, CellValue side, CellThreat at_least) {
  const int s = threat_side_index(side);
  int count = 0;
  for (int code = static_cast<int>(at_least); code < CELL_THREAT_COUNT; ++code) {
    count += view.counts[s][code];
  }
  return count;
}

int threat_cells(const ThreatView& view, CellValue side, CellThreat at_least, int16_t* cells) {
  const CellSet& set = view.at_least[threat_side_index(side)][static_cast<int>(at_least)];
  int count = 0;
  for (int w = 0; w < (MAX_CELLS + 63) / 64; ++w) {
    for (uint64_t bits = set.words[w]; bits != 0; bits &= bits - 1) {
      cells[count++] = static_cast<int16_t>(w * 64 + std::countr_zero(bits));
    }
  }
  return count;
}

int four_cells(const ThreatView& view, CellValue side, int16_t* cells) {
  const CellSet* at_least = view.at_least[threat_side_index(side)];
  int count = 0;
  for (int code = static_cast<int>(CellThreat::DOUBLE_FOUR);
       code >= static_cast<int>(CellThreat::FOUR); --code) {
    if (code == static_cast<int>(CellThreat::DOUBLE_THREE)) continue;
    for (int w = 0; w < (MAX_CELLS + 63) / 64; ++w) {
      for (uint64_t bits = at_least[code].words[w] & ~at_least[code + 1].words[w]; bits != 0;
           bits &= bits - 1) {
        cells[count++] = static_cast<int16_t>(w * 64 + std::countr_zero(bits));
      }
    }
  }
  return count;
}

int five_blocks(const ThreatView& view, const CellValue* board, CellValue side, int16_t* cells) {
  const int points = threat_cells(view, side, CellThreat::FIVE, cells);
  if (!view.rule.caro) return points;
  const Geometry geometry = view.geometry;
  const CellValue other = side == ENGINE_STONE ? OPPONENT_STONE : ENGINE_STONE;
  const bool exact = needs_exact_five(view.rule, side);
  int count = points;
  for (int i = 0; i < points; ++i) {
    const int x = cells[i] / MAX_SIDE, y = cells[i] % MAX_SIDE;
    for (int d = 0; d < 4; ++d) {
      int length = 1;
      CellValue end_value[2];
      int end_cell[2];
      for (int e = 0; e < 2; ++e) {
        const int dx = e == 0 ? -LINE_DX[d] : LINE_DX[d], dy = e == 0 ? -LINE_DY[d] : LINE_DY[d];
        int k = 1;
        while (on_board(geometry, x + k * dx, y + k * dy) &&
               board[board_index(x + k * dx, y + k * dy)] == side) {
          ++k;
        }
        length += k - 1;
        const bool inside = on_board(geometry, x + k * dx, y + k * dy);
        end_cell[e] = inside ? board_index(x + k * dx, y + k * dy) : -1;
        end_value[e] = inside ? board[end_cell[e]] : BLOCKED_CELL;
      }
      if (length < 5 || (exact && length != 5)) continue;
      for (int e = 0; e < 2; ++e) {
        if (end_value[1 - e] != other || end_value[e] != EMPTY_CELL) continue;
        bool listed = false;
        for (int j = 0; j < count && !listed; ++j) listed = cells[j] == end_cell[e];
        if (!listed) cells[count++] = static_cast<int16_t>(end_cell[e]);
      }
    }
  }
  return count;
}

int open_four_lines(const ThreatView& view, CellValue side, int cell) {
  const int s = threat_side_index(side);
  int lines = 0;
  for (int d = 0; d < 4; ++d) {
    const uint8_t shape = view.shapes[s][d][cell] & SHAPE_MASK;
    if (shape == LINE_FOUR_TWO || shape == LINE_OPEN_FOUR) lines |= 1 << d;
  }
  return lines;
}

bool view_forbidden(const ThreatView& view, const CellValue* board, int cell) {
  if (!view.rule.renju) return false;
  if (!cell_in(view.maybe_forbidden, cell)) return false;
  return is_forbidden(board, view.geometry, cell, view.rule);
}
