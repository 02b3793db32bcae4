#include "solver/solver.h"

#include <cstring>

SolverCounters solver_counters;

namespace {

// The solver's board: the game's cells inside a frame of walls wide enough that every walk of
// up to eight steps from a board cell stays in the array. Stones are 1 and 2 so that the other
// side is 3 - side; blocked cells are walls.
constexpr int PAD = 8;
constexpr int STRIDE = MAX_SIDE + 2 * PAD;
constexpr int GRID = STRIDE * STRIDE;
constexpr uint8_t EMPTY = 0;
constexpr uint8_t WALL = 3;
constexpr int STEPS[4] = {1, STRIDE, STRIDE - 1, STRIDE + 1};

// Five-cell windows inside the board; a window's sum counts its stones in base 8 by side, and a
// wall makes it dead (64). A window of three attacker stones and two empty cells holds the
// attacker's four points, one of two stones its three points.
constexpr int MAX_WINDOWS = 4 * MAX_CELLS;
constexpr uint16_t WEIGHT[4] = {0, 1, 8, 64};
constexpr int WINDOWS_PER_CELL = 20;

struct SolverBoard {
  uint8_t cells[GRID];
  uint64_t hash;
  int width;
  int height;
  bool exact_five;
  bool caro;
  bool renju;
  uint8_t black;  // 1 or 2 under renju, 0 otherwise
  int window_count;
  int16_t window_first[MAX_WINDOWS];
  int16_t window_step[MAX_WINDOWS];
  uint16_t window_sum[MAX_WINDOWS];
  int16_t cell_windows[GRID][WINDOWS_PER_CELL];
  uint8_t cell_window_count[GRID];
  uint32_t mark[GRID];  // list membership by stamp, so lists need no clearing
  int16_t slot[GRID];   // a marked cell's place in its list
  uint32_t stamp;
};

SolverBoard board;

// Transposition table of attacker-to-move positions. A win found with some depth holds for any
// larger one, a failure for any smaller one: so no answer depends on what was searched before.
constexpr int TABLE_BITS = 14;
constexpr uint32_t TABLE_SIZE = 1u << TABLE_BITS;
constexpr uint8_t TABLE_WIN = 1;
constexpr uint8_t TABLE_FAIL = 2;

struct TableEntry {
  uint64_t key;
  int16_t move;
  int8_t depth;
  uint8_t result;
};
static_assert(sizeof(TableEntry) == 16);

TableEntry table[TABLE_SIZE];

// Fixed keys: the same positions hash alike in every run.
uint64_t mix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct Keys {
  uint64_t stone[3][GRID];
};

const Keys& keys() {
  static const Keys made = [] {
    Keys k{};
    uint64_t state = 0x6C6F7276697853ull;
    for (auto& side : k.stone)
      for (uint64_t& key : side) key = mix(state);
    return k;
  }();
  return made;
}

// Deeper proofs are cut: the recursion's stack stays small.
constexpr int MAX_DEPTH = 60;

int grid_index(int x, int y) {
  return (y + PAD) * STRIDE + x + PAD;
}
int grid_x(int p) {
  return p % STRIDE - PAD;
}
int grid_y(int p) {
  return p / STRIDE - PAD;
}

uint8_t solver_side(CellValue side) {
  return side == ENGINE_STONE ? 1 : 2;
}

void load_board(const CellValue* cells, int width, int height, const GameRule& rule) {
  SolverBoard& b = board;
  std::memset(b.cells, WALL, sizeof b.cells);
  b.width = width;
  b.height = height;
  b.exact_five = rule.exact_five;
  b.caro = rule.caro;
  b.renju = rule.renju;
  b.black = rule.renju ? solver_side(rule.black) : 0;
  b.hash = 0;
  const Keys& k = keys();
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      const CellValue value = cells[board_index(x, y)];
      uint8_t cell = EMPTY;
      if (value == ENGINE_STONE) cell = 1;
      if (value == OPPONENT_STONE) cell = 2;
      if (value == BLOCKED_CELL) cell = WALL;
      const int p = grid_index(x, y);
      b.cells[p] = cell;
      if (cell == 1 || cell == 2) b.hash ^= k.stone[cell][p];
    }
  }
  std::memset(b.cell_window_count, 0, sizeof b.cell_window_count);
  b.window_count = 0;
  const int dx[4] = {1, 0, -1, 1};
  const int dy[4] = {0, 1, 1, 1};
  for (int d = 0; d < 4; ++d) {
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        const int end_x = x + 4 * dx[d];
        const int end_y = y + 4 * dy[d];
        if (end_x < 0 || end_x >= width || end_y >= height) continue;
        const int w = b.window_count++;
        const int first = grid_index(x, y);
        b.window_first[w] = static_cast<int16_t>(first);
        b.window_step[w] = static_cast<int16_t>(STEPS[d]);
        uint16_t sum = 0;
        for (int i = 0; i < 5; ++i) {
          const int p = first + i * STEPS[d];
          sum = static_cast<uint16_t>(sum + WEIGHT[b.cells[p]]);
          b.cell_windows[p][b.cell_window_count[p]++] = static_cast<int16_t>(w);
        }
        b.window_sum[w] = sum;
      }
    }
  }
}

void place(int p, uint8_t side) {
  SolverBoard& b = board;
  b.cells[p] = side;
  b.hash ^= keys().stone[side][p];
  for (int i = 0; i < b.cell_window_count[p]; ++i)
    b.window_sum[b.cell_windows[p][i]] += WEIGHT[side];
}

void lift(int p) {
  SolverBoard& b = board;
  const uint8_t side = b.cells[p];
  b.cells[p] = EMPTY;
  b.hash ^= keys().stone[side][p];
  for (int i = 0; i < b.cell_window_count[p]; ++i)
    b.window_sum[b.cell_windows[p][i]] -= WEIGHT[side];
}

uint32_t new_stamp() {
  if (++board.stamp == 0) {
    std::memset(board.mark, 0, sizeof board.mark);
    board.stamp = 1;
  }
  return board.stamp;
}

int run_length(int p, int step, uint8_t side) {
  int n = 0;
  for (int q = p + step; board.cells[q] == side; q += step) ++n;
  return n;
}

// True when a stone of side on p (empty, or already side's) completes a winning line along step.
bool five_along(int p, int step, uint8_t side) {
  const int back = run_length(p, -step, side);
  const int forward = run_length(p, step, side);
  const int length = 1 + back + forward;
  if (length < 5) return false;
  if (length > 5 && (board.exact_five || side == board.black)) return false;
  if (board.caro) {
    const uint8_t other = static_cast<uint8_t>(3 - side);
    if (board.cells[p - (back + 1) * step] == other &&
        board.cells[p + (forward + 1) * step] == other) {
      return false;
    }
  }
  return true;
}

bool makes_five(int p, uint8_t side) {
  for (const int step : STEPS) {
    if (five_along(p, step, side)) return true;
  }
  return false;
}

// The empty cells where side completes a winning line together with its stone on p. Every such
// five runs through p, so along each line only the first empty cell on either side can be one.
int five_cells_through(int p, uint8_t side, int* out) {
  int count = 0;
  for (const int step : STEPS) {
    for (const int s : {-step, step}) {
      int q = p + s;
      while (board.cells[q] == side) q += s;
      if (board.cells[q] == EMPTY && five_along(q, step, side)) out[count++] = q;
    }
  }
  return count;
}

bool forbidden(int p);

// A straight four of black through p along step: four in a row with a winning cell at each end.
bool straight_four_along(int p, int step) {
  const uint8_t black = board.black;
  const int back = run_length(p, -step, black);
  const int forward = run_length(p, step, black);
  if (back + forward + 1 != 4) return false;
  const int low = p - (back + 1) * step;
  const int high = p + (forward + 1) * step;
  return board.cells[low] == EMPTY && board.cells[high] == EMPTY && five_along(low, step, black) &&
         five_along(high, step, black);
}

// Black's three through p (black stone already on p) along step is open when some empty cell
// nearby turns it into a straight four and that cell is itself allowed.
bool open_three_along(int p, int step) {
  for (const int s : {-step, step}) {
    for (int i = 1; i <= 4; ++i) {
      const int q = p + i * s;
      const uint8_t cell = board.cells[q];
      if (cell == WALL || cell == 3 - board.black) break;
      if (cell != EMPTY) continue;
      board.cells[q] = board.black;
      const bool straight = straight_four_along(p, step);
      board.cells[q] = EMPTY;
      if (straight && !forbidden(q)) return true;
    }
  }
  return false;
}

// Renju: black may not play the empty cell p. Works on the cells alone (no windows, no hash),
// since it only ever looks and puts everything back.
bool forbidden(int p) {
  const uint8_t black = board.black;
  board.cells[p] = black;
  bool five = false;
  bool overline = false;
  for (const int step : STEPS) {
    const int length = 1 + run_length(p, -step, black) + run_length(p, step, black);
    if (length == 5) five = true;
    if (length > 5) overline = true;
  }
  bool result = false;
  if (!five) {
    result = overline;
    int fours = 0;
    int threes = 0;
    for (int d = 0; d < 4 && !result; ++d) {
      const int step = STEPS[d];
      int ends = 0;
      for (const int s : {-step, step}) {
        int q = p + s;
        while (board.cells[q] == black) q += s;
        if (board.cells[q] == EMPTY && five_along(q, step, black)) ++ends;
      }
      if (ends == 2 && straight_four_along(p, step)) ends = 1;
      fours += ends;
      if (ends == 0 && open_three_along(p, step)) ++threes;
      result = fours >= 2 || threes >= 2;
    }
  }
  board.cells[p] = EMPTY;
  return result;
}

// Whether side may put a stone on the empty cell p.
bool may_play(int p, uint8_t side) {
  if (side != board.black) return true;
  return makes_five(p, side) || !forbidden(p);
}

// The cells where the other side can stop the fives that side's stone on p completes: the five
// cells and, under caro, the open end of a five whose other end the other side has closed already
// (a five shut at both ends is none): at most four on each line through p.
constexpr int MAX_BLOCKS = 16;
int five_blocks(int p, uint8_t side, int* out) {
  const uint8_t other = static_cast<uint8_t>(3 - side);
  int count = 0;
  const auto add = [&](int q) {
    for (int i = 0; i < count; ++i)
      if (out[i] == q) return;
    out[count++] = q;
  };
  for (const int step : STEPS) {
    for (const int s : {-step, step}) {
      int q = p + s;
      while (board.cells[q] == side) q += s;
      if (board.cells[q] != EMPTY || !five_along(q, step, side)) continue;
      add(q);
      if (!board.caro) continue;
      const int low = q - (run_length(q, -step, side) + 1) * step;
      const int high = q + (run_length(q, step, side) + 1) * step;
      if (board.cells[low] == other && board.cells[high] == EMPTY) add(high);
      if (board.cells[high] == other && board.cells[low] == EMPTY) add(low);
    }
  }
  return count;
}

// With side's stone on p, true when it makes a four that no reply of the other side stops: every
// allowed block still leaves a five through p (renju: black may have no allowed block).
bool four_is_decisive(int p, uint8_t side) {
  const uint8_t other = static_cast<uint8_t>(3 - side);
  int blocks[MAX_BLOCKS];
  const int block_count = five_blocks(p, side, blocks);
  if (block_count == 0) return false;
  int left[8];
  for (int i = 0; i < block_count; ++i) {
    const int f = blocks[i];
    if (!may_play(f, other)) continue;
    board.cells[f] = other;
    const int remaining = five_cells_through(p, side, left);
    board.cells[f] = EMPTY;
    if (remaining == 0) return false;
  }
  return true;
}

// A cell where side makes a four that cannot be stopped.
bool decisive_four_point(int q, uint8_t side) {
  board.cells[q] = side;
  const bool decisive = four_is_decisive(q, side);
  board.cells[q] = EMPTY;
  return decisive && may_play(q, side);
}

// Adds the empty cell q to the list unless it is marked; marks it.
int add_cell(int q, int* list, int count) {
  if (board.cells[q] != EMPTY || board.mark[q] == board.stamp) return count;
  board.mark[q] = board.stamp;
  list[count] = q;
  return count + 1;
}

// The cells where the other side can spoil a four that side would make on the empty cell p:
// its five cells and, under caro, the cells just beyond each five, which would close it.
int add_five_blocks(int p, uint8_t side, int* list, int count) {
  board.cells[p] = side;
  for (const int step : STEPS) {
    for (const int s : {-step, step}) {
      int q = p + s;
      while (board.cells[q] == side) q += s;
      if (board.cells[q] != EMPTY || !five_along(q, step, side)) continue;
      count = add_cell(q, list, count);
      if (!board.caro) continue;
      board.cells[q] = side;
      int low = q - step;
      while (board.cells[low] == side) low -= step;
      int high = q + step;
      while (board.cells[high] == side) high += step;
      board.cells[q] = EMPTY;
      count = add_cell(low, list, count);
      count = add_cell(high, list, count);
    }
  }
  board.cells[p] = EMPTY;
  return count;
}

// Whether the stone of side on p gives side a decisive four point. A new one lies in a window
// through p that now holds three stones of side and two empty cells.
bool makes_decisive_point(int p, uint8_t side) {
  const uint16_t wanted = static_cast<uint16_t>(3 * WEIGHT[side]);
  for (int i = 0; i < board.cell_window_count[p]; ++i) {
    const int w = board.cell_windows[p][i];
    if (board.window_sum[w] != wanted) continue;
    for (int j = 0, q = board.window_first[w]; j < 5; ++j, q += board.window_step[w]) {
      if (board.cells[q] == EMPTY && decisive_four_point(q, side)) return true;
    }
  }
  return false;
}

// Appends to out[count...] the cells inside windows holding exactly `stones` stones of side and
// nothing else, each once, and returns the new count; counts[i] is how many such windows hold
// out[i]. Cells listed since the last new_stamp() are not listed again. Its scan over every
// window is the solver's hottest loop, and where the function happened to start that loop could
// straddle a cache line and run at about half its speed with the same instructions: the
// alignment keeps it inside one.
[[gnu::aligned(64)]] int window_cells(uint8_t side, int stones, int16_t* out, uint8_t* counts,
                                      int count) {
  SolverBoard& b = board;
  const uint32_t stamp = b.stamp;
  const int first_new = count;
  const uint16_t wanted = static_cast<uint16_t>(stones * WEIGHT[side]);
  for (int w = 0; w < b.window_count; ++w) {
    if (b.window_sum[w] != wanted) continue;
    for (int i = 0, q = b.window_first[w]; i < 5; ++i, q += b.window_step[w]) {
      if (b.cells[q] != EMPTY) continue;
      if (b.mark[q] != stamp) {
        b.mark[q] = stamp;
        b.slot[q] = static_cast<int16_t>(count);
        counts[count] = 1;
        out[count++] = static_cast<int16_t>(q);
      } else if (b.slot[q] >= first_new) {
        ++counts[b.slot[q]];
      }
    }
  }
  return count;
}

// Stable order by window count, most first: cells that serve more lines tend to decide sooner.
void order_by_count(int16_t* cells, uint8_t* counts, int n) {
  for (int i = 1; i < n; ++i) {
    const int cell = cells[i];
    const uint8_t count = counts[i];
    int j = i;
    while (j > 0 && counts[j - 1] < count) {
      cells[j] = cells[j - 1];
      counts[j] = counts[j - 1];
      --j;
    }
    cells[j] = cell;
    counts[j] = count;
  }
}

// Up to MAX_FIVES cells where side completes a winning line.
constexpr int MAX_FIVES = 8;
int all_five_cells(uint8_t side, int* out) {
  int count = 0;
  for (int x = 0; x < board.width; ++x) {
    for (int y = 0; y < board.height && count < MAX_FIVES; ++y) {
      const int p = grid_index(x, y);
      if (board.cells[p] == EMPTY && makes_five(p, side)) out[count++] = p;
    }
  }
  return count;
}

// One proof attempt's state.
enum class Outcome : uint8_t { WIN, FAIL, ABORT };

struct Search {
  uint8_t attacker;
  uint8_t defender;
  ProofKind kind;
  ProofBudget budget;
  uint64_t salt;
  int first_move;
};

Outcome defend(Search& s, int depth, int last_attack);

// Attacker to move. last_attack / last_defence: the latest stones of each side, -1 at the root,
// where both sides' five cells are looked for on the whole board instead: every earlier five
// cell was blocked when it arose. Depth counts the attacker's moves still allowed.
Outcome attack(Search& s, int depth, int last_attack, int last_defence, int* best) {
  if (over_budget(s.budget)) return Outcome::ABORT;
  const uint8_t a = s.attacker;
  const uint8_t d = s.defender;
  int fives[MAX_FIVES];

  // Step 1. A five ends it; two five cells of the defender cannot both be blocked.
  const int own =
      last_attack < 0 ? all_five_cells(a, fives) : five_cells_through(last_attack, a, fives);
  if (own > 0) {
    *best = fives[0];
    return Outcome::WIN;
  }
  if (depth <= 0) return Outcome::FAIL;
  const int threats =
      last_defence < 0 ? all_five_cells(d, fives) : five_cells_through(last_defence, d, fives);
  if (threats >= 2) return Outcome::FAIL;

  // Step 2. The table.
  const uint64_t key = board.hash ^ s.salt;
  TableEntry& entry = table[key & (TABLE_SIZE - 1)];
  if (entry.key == key) {
    if (entry.result == TABLE_WIN && entry.depth <= depth) {
      *best = entry.move;
      return Outcome::WIN;
    }
    if (entry.result == TABLE_FAIL && entry.depth >= depth) return Outcome::FAIL;
  }

  // Step 3. Moves: the forced block alone, else the four points, then (VCT) the three points.
  int16_t moves[MAX_CELLS];
  uint8_t counts[MAX_CELLS];
  int move_count = 0;
  int four_count = 0;
  if (threats == 1) {
    moves[0] = static_cast<int16_t>(fives[0]);
    move_count = four_count = 1;
  } else {
    new_stamp();
    four_count = window_cells(a, 3, moves, counts, 0);
    order_by_count(moves, counts, four_count);
    move_count = four_count;
    if (s.kind == ProofKind::THREATS && depth >= 2) {
      move_count = window_cells(a, 2, moves, counts, four_count);
      order_by_count(moves + four_count, counts + four_count, move_count - four_count);
    }
  }

  // Step 4. Try them. A four point must give a five cell; a three point a decisive four point
  // on one of its lines; the forced block anything in a VCT, a four in a VCF.
  for (int i = 0; i < move_count; ++i) {
    const int m = moves[i];
    if (!may_play(m, a)) continue;
    place(m, a);
    bool threatens = false;
    if (i < four_count) {
      threatens =
          (threats == 1 && s.kind == ProofKind::THREATS) || five_cells_through(m, a, fives) > 0;
    } else {
      threatens = makes_decisive_point(m, a);
    }
    const Outcome outcome = threatens ? defend(s, depth - 1, m) : Outcome::FAIL;
    lift(m);
    if (outcome == Outcome::ABORT) return outcome;
    if (outcome == Outcome::WIN) {
      entry = TableEntry{key, static_cast<int16_t>(m), static_cast<int8_t>(depth), TABLE_WIN};
      *best = m;
      return Outcome::WIN;
    }
  }
  entry = TableEntry{key, -1, static_cast<int8_t>(depth), TABLE_FAIL};
  return Outcome::FAIL;
}

// Tries every reply in the list; the attacker must win against each.
Outcome answer_all(Search& s, int depth, int last_attack, const int16_t* replies, int count) {
  int unused = -1;
  for (int i = 0; i < count; ++i) {
    place(replies[i], s.defender);
    const Outcome outcome = attack(s, depth, last_attack, replies[i], &unused);
    lift(replies[i]);
    if (outcome != Outcome::WIN) return outcome;
  }
  return Outcome::WIN;
}

// Defender to move after the attacker's stone on last_attack (the defender has no five cell).
Outcome defend(Search& s, int depth, int last_attack) {
  if (over_budget(s.budget)) return Outcome::ABORT;
  const uint8_t a = s.attacker;
  const uint8_t d = s.defender;
  int16_t replies[MAX_CELLS];
  uint8_t counts[MAX_CELLS];
  int reply_count = 0;

  // Step 1. A four: the defender must block it, where it is allowed to play.
  int blocks[MAX_BLOCKS];
  const int block_count = five_blocks(last_attack, a, blocks);
  if (block_count > 0) {
    for (int i = 0; i < block_count; ++i) {
      if (may_play(blocks[i], d)) replies[reply_count++] = static_cast<int16_t>(blocks[i]);
    }
    return answer_all(s, depth, last_attack, replies, reply_count);
  }
  // The attacker needs a move left to play its decisive four point.
  if (s.kind == ProofKind::FOURS || depth <= 0) return Outcome::FAIL;

  // Step 2. Otherwise the threat is the attacker's decisive four points, wherever they are.
  int16_t points[MAX_CELLS];
  new_stamp();
  const int cell_count = window_cells(a, 3, points, counts, 0);
  int point_count = 0;
  for (int i = 0; i < cell_count; ++i) {
    if (decisive_four_point(points[i], a)) points[point_count++] = points[i];
  }
  if (point_count == 0) return Outcome::FAIL;

  // Step 3. Replies: the defender's own fours, then every cell near a decisive point after which
  // none is decisive any more. After any other reply the attacker plays such a point and wins.
  int fives[MAX_FIVES];
  new_stamp();
  const int candidate_count = window_cells(d, 3, replies, counts, 0);
  for (int i = 0; i < candidate_count; ++i) {
    const int q = replies[i];
    if (!may_play(q, d)) continue;
    board.cells[q] = d;
    const bool four = five_cells_through(q, d, fives) > 0;
    board.cells[q] = EMPTY;
    if (four) replies[reply_count++] = static_cast<int16_t>(q);
  }
  new_stamp();
  for (int i = 0; i < reply_count; ++i) board.mark[replies[i]] = board.stamp;
  int candidates[MAX_CELLS];
  int candidate_total = 0;
  for (int i = 0; i < point_count; ++i) {
    candidate_total = add_cell(points[i], candidates, candidate_total);
    candidate_total = add_five_blocks(points[i], a, candidates, candidate_total);
  }
  for (int i = 0; i < candidate_total; ++i) {
    const int q = candidates[i];
    if (!may_play(q, d)) continue;
    board.cells[q] = d;
    bool holds = false;
    for (int j = 0; j < point_count && !holds; ++j) {
      holds = board.cells[points[j]] == EMPTY && decisive_four_point(points[j], a);
    }
    board.cells[q] = EMPTY;
    if (!holds) replies[reply_count++] = static_cast<int16_t>(q);
  }
  return answer_all(s, depth, last_attack, replies, reply_count);
}

}  // namespace

SolverLimits solver_limits(int max_depth, int64_t max_nodes) {
  return SolverLimits{max_depth, max_nodes, std::chrono::steady_clock::time_point::max()};
}

namespace {

// Loads the board and prepares one attempt. Table entries hold only for the same rule,
// attacker, kind and board size: the salt keeps them apart.
Search start_search(const CellValue* cells, int width, int height, CellValue attacker,
                    const GameRule& rule, ProofKind kind, const SolverLimits& limits) {
  // The table's pages are all written at once, so the process's size does not creep up later
  // (the search measures it once to fit its nodes under the memory limit).
  static const bool table_ready = [] {
    std::memset(table, 0, sizeof table);
    return true;
  }();
  (void)table_ready;
  load_board(cells, width, height, rule);
  Search s{};
  s.attacker = solver_side(attacker);
  s.defender = static_cast<uint8_t>(3 - s.attacker);
  s.kind = kind;
  s.budget = {0, limits.max_nodes, limits.deadline, limits.stop, false};
  uint64_t salt_state =
      static_cast<uint64_t>(s.attacker) | static_cast<uint64_t>(kind) << 2 |
      static_cast<uint64_t>(rule.exact_five) << 4 | static_cast<uint64_t>(rule.caro) << 5 |
      static_cast<uint64_t>(rule.renju) << 6 | static_cast<uint64_t>(board.black) << 7 |
      static_cast<uint64_t>(width) << 9 | static_cast<uint64_t>(height) << 17;
  s.salt = mix(salt_state);
  return s;
}

int depth_limit(const SolverLimits& limits) {
  return limits.max_depth < MAX_DEPTH ? limits.max_depth : MAX_DEPTH;
}

SolverResult finish_search(const Search& s, Outcome outcome, int first_move) {
  SolverResult result{};
  result.proven = outcome == Outcome::WIN;
  result.exhausted = outcome == Outcome::ABORT;
  result.x = result.proven ? grid_x(first_move) : -1;
  result.y = result.proven ? grid_y(first_move) : -1;
  result.nodes = s.budget.nodes;
  ++solver_counters.calls;
  solver_counters.nodes += s.budget.nodes;
  solver_counters.proven += result.proven ? 1 : 0;
  return result;
}

}  // namespace

SolverResult solve_threats(const CellValue* cells, int width, int height, CellValue attacker,
                           const GameRule& rule, ProofKind kind, const SolverLimits& limits) {
  Search s = start_search(cells, width, height, attacker, rule, kind, limits);
  int best = -1;
  const Outcome outcome = attack(s, depth_limit(limits), -1, -1, &best);
  return finish_search(s, outcome, best);
}

SolverResult solve_after_move(const CellValue* cells, int width, int height, int x, int y,
                              CellValue attacker, const GameRule& rule, ProofKind kind,
                              const SolverLimits& limits) {
  Search s = start_search(cells, width, height, attacker, rule, kind, limits);
  const int m = grid_index(x, y);
  const int depth = depth_limit(limits);
  int fives[MAX_FIVES];
  Outcome outcome = Outcome::FAIL;
  if (board.cells[m] != EMPTY || depth < 1 || !may_play(m, s.attacker)) {
    outcome = Outcome::FAIL;
  } else if (makes_five(m, s.attacker)) {
    outcome = Outcome::WIN;
  } else {
    place(m, s.attacker);
    if (all_five_cells(s.defender, fives) == 0) outcome = defend(s, depth - 1, m);
    lift(m);
  }
  return finish_search(s, outcome, m);
}

bool solver_makes_five(const CellValue* cells, int width, int height, int x, int y, CellValue side,
                       const GameRule& rule) {
  load_board(cells, width, height, rule);
  return makes_five(grid_index(x, y), solver_side(side));
}

bool solver_forbidden_for_black(const CellValue* cells, int width, int height, int x, int y,
                                const GameRule& rule) {
  if (!rule.renju) return false;
  load_board(cells, width, height, rule);
  return forbidden(grid_index(x, y));
}
