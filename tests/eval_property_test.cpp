// Random play against a naive model: after every change the incremental evaluation must equal
// a from-scratch one, with the exact orders a plain re-statement of the list rules gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "candidate_model.h"
#include "eval/check.h"
#include "eval_fixture.h"
#include "rules/rules.h"

namespace {

// Four steps stand for eight directions, because callers also walk them with negative distances.
// The index d is handed on to rescore_cell_on_line as well, so the order of the entries matters.
constexpr int DX[4] = {1, 0, 1, 1};
constexpr int DY[4] = {0, 1, -1, 1};

bool on_board(int x, int y) {
  return x >= 0 && x < test_geometry.width && y >= 0 && y < test_geometry.height;
}
// Two numberings meet here: the order lists hold cell numbers, while the board, score and class
// arrays are read by board index. A cell number must pass through this before it subscripts one of
// those arrays.
int index_of_cell(int k) {
  return board_index(cell_x(k), cell_y(k));
}

// Keeps order sorted by falling class. The order among equal classes depends on how each cell
// arrived, and that tie order is part of what the test compares.
struct ModelThreats {
  std::vector<int> order;
  std::vector<int8_t> classes = std::vector<int8_t>(MAX_CELLS, 0);

  // Since order is sorted by falling class, the count is also an insertion index: with or_equal it
  // is just behind the cells of class v, without it just in front of them.
  int count_classes(bool or_equal, int8_t v) const {
    int n = 0;
    for (int k : order)
      n += or_equal ? classes[index_of_cell(k)] >= v : classes[index_of_cell(k)] > v;
    return n;
  }
  // For a cell not yet in order. It goes behind its equals, so cells of one class keep the
  // sequence in which they were filled.
  void fill(int k, int8_t v) {
    classes[index_of_cell(k)] = v;
    order.insert(order.begin() + count_classes(true, v), k);
  }
  // The cell must have been filled before, or find returns end() and the erase is undefined. An
  // unchanged class keeps its place, so classifying a cell twice does not reorder it.
  void set(int k, int8_t v) {
    const int8_t old = classes[index_of_cell(k)];
    if (v == old) return;
    // The old entry has to go before the count, otherwise a rising cell would count itself and
    // land one place too far back.
    order.erase(std::find(order.begin(), order.end(), k));
    classes[index_of_cell(k)] = v;
    // A rising cell goes behind its equals, a falling one in front. From 3 (class 9), 7 and 12
    // (class 5), dropping 3 to class 5 counts no class above 5 and gives 3, 7, 12; dropping it to
    // 0 counts two and gives 7, 12, 3.
    order.insert(order.begin() + count_classes(v > old, v), k);
  }
};

// Recomputes scores and classes from its own board through the reference functions. Set threats
// before calling evaluate() or change(), as it has no default.
struct Model {
  bool threats;
  std::vector<CellValue> board = std::vector<CellValue>(MAX_CELLS, EMPTY_CELL);
  CandidateModel engine, opponent;
  ModelThreats engine_threats, opponent_threats;

  void set_scores(int x, int y, int32_t e, int32_t o) {
    engine.set(x, y, e);
    opponent.set(x, y, o);
  }
  void score(int x, int y) {
    int32_t e, o;
    reference_cell_scores(board.data(), test_geometry, test_rule, x, y, e, o);
    set_scores(x, y, e, o);
  }
  void classify(int x, int y) {
    int8_t e, o;
    reference_cell_classes(board.data(), test_geometry, test_rule, x, y, e, o);
    engine_threats.set(cell_number(x, y), e);
    opponent_threats.set(cell_number(x, y), o);
  }
  // Run once, on a model whose lists are still empty, since it inserts cells and adds to the
  // signatures. The walk by x and then y fixes the order of ties.
  void evaluate() {
    for (int x = 0; x < test_geometry.width; ++x) {
      for (int y = 0; y < test_geometry.height; ++y) {
        int32_t e, o;
        reference_cell_scores(board.data(), test_geometry, test_rule, x, y, e, o);
        engine.fill(x, y, e);
        opponent.fill(x, y, o);
        // Summed as unsigned so that a large total wraps instead of overflowing a signed integer;
        // compare_with_model casts it back to the signed type.
        if (e >= NOT_CANDIDATE_LIMIT) engine.signature += static_cast<uint32_t>(e);
        if (o >= NOT_CANDIDATE_LIMIT) opponent.signature += static_cast<uint32_t>(o);
      }
    }
    if (!threats) return;
    for (int x = 0; x < test_geometry.width; ++x) {
      for (int y = 0; y < test_geometry.height; ++y) {
        int8_t e, o;
        reference_cell_classes(board.data(), test_geometry, test_rule, x, y, e, o);
        engine_threats.fill(cell_number(x, y), e);
        opponent_threats.fill(cell_number(x, y), o);
      }
    }
  }
  // The board is written first because the reference functions read it. The sequence of the steps
  // after that matters too: cells that reach equal values are ordered by when they were set.
  void change(int x, int y, CellValue value) {
    board[board_index(x, y)] = value;
    if (value != EMPTY_CELL) {
      set_scores(x, y, OCCUPIED_SCORE, OCCUPIED_SCORE);
      if (threats) {
        engine_threats.set(cell_number(x, y), 0);
        opponent_threats.set(cell_number(x, y), 0);
      }
    }
    // A five through the changed cell reaches at most four cells from it. When a stone is taken
    // back, the cell itself is empty at i = 0 and is scored again here, once per direction.
    for (int d = 0; d < 4; ++d) {
      for (int i = -4; i <= 4; ++i) {
        const int cx = x + i * DX[d], cy = y + i * DY[d];
        if (!on_board(cx, cy) || board[board_index(cx, cy)] != EMPTY_CELL) continue;
        score(cx, cy);
        if (threats) classify(cx, cy);
      }
    }
    // Under a rule, a five's win may hang on the cell beyond a run of four or more that the
    // change touches: that cell is scored again.
    for (int d = 0; d < 4 && !is_freestyle(test_rule); ++d) {
      for (int sign : {-1, 1}) {
        const int sx = x + sign * DX[d], sy = y + sign * DY[d];
        if (!on_board(sx, sy)) continue;
        const CellValue side = board[board_index(sx, sy)];
        if (side != ENGINE_STONE && side != OPPONENT_STONE) continue;
        // k ends as the distance to the first cell that does not continue the run, so the run has
        // k - 1 stones.
        int k = 1;
        while (on_board(x + k * sign * DX[d], y + k * sign * DY[d]) &&
               board[board_index(x + k * sign * DX[d], y + k * sign * DY[d])] == side)
          ++k;
        const int fx = x + k * sign * DX[d], fy = y + k * sign * DY[d];
        // Four stones at distances 1 to 4 give k = 5: the cell at distance 5 lies outside the
        // window of four above and would otherwise keep its old score.
        if (k > 4 && on_board(fx, fy) && board[board_index(fx, fy)] == EMPTY_CELL) score(fx, fy);
      }
    }
    if (!threats) return;
    // Classes are renewed one cell further out than scores. The sequence of these offsets decides
    // ties in the threat order, and apply_by_lines uses the same one.
    const int away[8][2] = {{-5, 0}, {0, -5}, {5, 0}, {0, 5}, {-5, -5}, {-5, 5}, {5, -5}, {5, 5}};
    for (const auto& a : away)
      if (on_board(x + a[0], y + a[1])) classify(x + a[0], y + a[1]);
  }
};

// The buffer has room for MAX_CELLS entries and is then cut to the count that candidate_order
// returns. Widening to int lets the result be compared with the model's vector.
std::vector<int> ring_order(const CandidateList& list) {
  std::vector<int16_t> cells(MAX_CELLS);
  cells.resize(candidate_order(list, cells.data()));
  return std::vector<int>(cells.begin(), cells.end());
}

// Returns an empty string when all agrees, otherwise the first difference, so that ASSERT_EQ
// against "" prints the reason.
std::string compare_with_model(const Position& p, const Model& m) {
  const CandidateList* lists[2] = {&p.engine_candidates, &p.opponent_candidates};
  const CandidateModel* models[2] = {&m.engine, &m.opponent};
  for (int side = 0; side < 2; ++side) {
    const std::vector<int> order = ring_order(*lists[side]);
    if (order != models[side]->order)
      return std::string(side ? "opponent" : "engine") + " ring order differs from the model";
    if (lists[side]->signature != static_cast<int32_t>(models[side]->signature))
      return "signature differs from the model";
  }
  if (!m.threats) return "";
  const int count = test_geometry.width * test_geometry.height;
  const ThreatList* threat_lists[2] = {&p.engine_threats, &p.opponent_threats};
  const ModelThreats* threat_models[2] = {&m.engine_threats, &m.opponent_threats};
  for (int side = 0; side < 2; ++side) {
    // Just the first width * height entries belong to this board.
    std::vector<int> order(threat_lists[side]->threat_order,
                           threat_lists[side]->threat_order + count);
    if (order != threat_models[side]->order)
      return std::string(side ? "opponent" : "engine") + " threat order differs from the model";
  }
  return "";
}

// Everything of two positions' lists that is defined, compared field by field.
std::string compare_positions(const Position& a, const Position& b) {
  const int count = test_geometry.width * test_geometry.height;
  const CandidateList* la[2] = {&a.engine_candidates, &a.opponent_candidates};
  const CandidateList* lb[2] = {&b.engine_candidates, &b.opponent_candidates};
  for (int side = 0; side < 2; ++side) {
    const CandidateList& x = *la[side];
    const CandidateList& y = *lb[side];
    if (x.signature != y.signature || best_candidate(x) != best_candidate(y) ||
        x.ring_count != y.ring_count || x.fill_count != y.fill_count)
      return "candidate list counters differ";
    if (ring_order(x) != ring_order(y)) return "rings differ";
    if (!std::equal(x.bands, x.bands + MAX_CELLS, y.bands)) return "candidate bands differ";
    // Goes through cell numbers so that only array entries of real board cells are compared.
    for (int k = 0; k < count; ++k)
      if (x.scores[index_of_cell(k)] != y.scores[index_of_cell(k)]) return "scores differ";
  }
  // Threat lists are compared only if both positions have them; otherwise agreement of the
  // candidate lists is enough.
  if (!a.has_threat_lists || !b.has_threat_lists) return "";
  const ThreatList* ta[2] = {&a.engine_threats, &a.opponent_threats};
  const ThreatList* tb[2] = {&b.engine_threats, &b.opponent_threats};
  for (int side = 0; side < 2; ++side) {
    if (!std::equal(ta[side]->threat_order, ta[side]->threat_order + count,
                    tb[side]->threat_order) ||
        !std::equal(ta[side]->threat_pos, ta[side]->threat_pos + count, tb[side]->threat_pos))
      return "threat orders differ";
    for (int k = 0; k < count; ++k)
      if (ta[side]->classes[index_of_cell(k)] != tb[side]->classes[index_of_cell(k)])
        return "classes differ";
  }
  return "";
}

// The stone routine spelled out with the public per-line re-scoring, as a third path.
void apply_by_lines(int x, int y, Position& p) {
  // The caller must already have put the stone on p.board: the loop below relies on that to skip
  // the stone's own cell, and this function changes only the lists.
  const MoveCode stone = make_move_code(x, y);
  set_cell_score(p.engine_candidates, stone, OCCUPIED_SCORE);
  set_cell_score(p.opponent_candidates, stone, OCCUPIED_SCORE);
  if (p.has_threat_lists) {
    set_cell_class(p.engine_threats, stone, 0);
    set_cell_class(p.opponent_threats, stone, 0);
  }
  for (int d = 0; d < 4; ++d) {
    for (int i = -4; i <= 4; ++i) {
      const int cx = x + i * DX[d], cy = y + i * DY[d];
      if (!on_board(cx, cy) || p.board[board_index(cx, cy)] != EMPTY_CELL) continue;
      // Apart from the centre, a cell lies on just one of the four lines, so each is re-scored
      // once, for direction d.
      rescore_cell_on_line(cx, cy, x, y, d, p);
      if (p.has_threat_lists) classify_threats(cx, cy, p);
    }
  }
  if (!is_freestyle(test_rule)) score_five_away(x, y, p);
  if (!p.has_threat_lists) return;
  const int away[8][2] = {{-5, 0}, {0, -5}, {5, 0}, {0, 5}, {-5, -5}, {-5, 5}, {5, -5}, {5, 5}};
  for (const auto& a : away)
    if (on_board(x + a[0], y + a[1])) classify_threats(x + a[0], y + a[1], p);
}

// Empty cells with a winning score on the lines through (x, y).
int winning_cells_on_lines(const Position& p, int x, int y) {
  int n = 0;
  for (int d = 0; d < 4; ++d) {
    for (int i = -4; i <= 4; ++i) {
      const int cx = x + i * DX[d], cy = y + i * DY[d];
      // The centre is left out because it would be met once in each of the four directions.
      if (i == 0 || !on_board(cx, cy)) continue;
      const int index = board_index(cx, cy);
      if (p.board[index] == EMPTY_CELL && (p.engine_candidates.scores[index] > WIN_THRESHOLD ||
                                           p.opponent_candidates.scores[index] > WIN_THRESHOLD))
        ++n;
    }
  }
  return n;
}

// Summed over the trials that share one object; the tests check the sums to show that the random
// play was varied enough.
struct Totals {
  int steps = 0, stones = 0, blocks = 0, take_backs = 0;
  int winning_cells_on_new_lines = 0;
  int ring_drops = 0;
};

// Picks an empty cell: mostly next to an occupied one, so that lines and fours form.
bool pick_empty(const Position& p, bool scatter, int& x, int& y) {
  // The number of tries is bounded so that a crowded board cannot loop forever. On failure x and y
  // hold the last rejected pair and must not be used.
  for (int attempt = 0; attempt < 200; ++attempt) {
    x = static_cast<int>(next_random(test_geometry.width));
    y = static_cast<int>(next_random(test_geometry.height));
    if (!scatter && p.stone_count > 0 && next_random(10) < 8) {
      // Step from a random occupied cell.
      for (int probe = 0; probe < 400; ++probe) {
        // If no probe hits an occupied cell, the evenly drawn x and y from above stay in force.
        int k = static_cast<int>(next_random(test_geometry.width * test_geometry.height));
        if (p.board[index_of_cell(k)] == EMPTY_CELL) continue;
        // Shifts each coordinate by -2 to 2. The result may be off the board or occupied, which
        // the check below turns into another attempt.
        x = cell_x(k) + static_cast<int>(next_random(5)) - 2;
        y = cell_y(k) + static_cast<int>(next_random(5)) - 2;
        break;
      }
    }
    if (on_board(x, y) && p.board[board_index(x, y)] == EMPTY_CELL) return true;
  }
  return false;
}

// The ASSERT macros return from this function only, so callers have to look at HasFatalFailure()
// themselves.
void run_trial(uint32_t seed, Totals& totals) {
  // The draws that follow depend on this seed, so a failing trial can be replayed from the seed in
  // its trace. Adding or moving a draw changes the games of the existing seeds.
  seed_random(seed);
  const bool scatter = seed % 5 == 0;  // large boards sown evenly: rings fill up
  const int width =
      scatter ? 18 + static_cast<int>(next_random(3)) : 5 + static_cast<int>(next_random(16));
  const int height =
      scatter ? 18 + static_cast<int>(next_random(3)) : 5 + static_cast<int>(next_random(16));
  // Seeds 1, 5, 9 and so on play without threat lists: 23 of the 90 in the main test.
  const bool threats = seed % 4 != 1;
  SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(width) + "x" +
               std::to_string(height));

  Position a = new_test_position(width, height, threats);
  Model model;
  model.threats = threats;
  // Some trials start from stones already on the board when the lists are filled.
  if (seed % 3 == 0) {
    for (int n = static_cast<int>(next_random(12)); n > 0; --n) {
      int x = static_cast<int>(next_random(width)), y = static_cast<int>(next_random(height));
      const CellValue values[3] = {ENGINE_STONE, OPPONENT_STONE, BLOCKED_CELL};
      CellValue value = values[next_random(3)];
      // A cell drawn twice keeps its first value, so fewer stones than draws may be placed.
      if (a.board[board_index(x, y)] != EMPTY_CELL) continue;
      a.board[board_index(x, y)] = value;
      model.board[board_index(x, y)] = value;
      // Blocked cells count as stones too, which the test for a full board below relies on.
      ++a.stone_count;
    }
  }
  evaluate_all(a);
  model.evaluate();
  ASSERT_EQ(check_evaluation(a), "");
  ASSERT_EQ(compare_with_model(a, model), "");

  const int steps = scatter ? 220 : 40 + static_cast<int>(next_random(120));
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Below 62 (90 when scattering) a stone is tried, then below 70 a blocked cell, else something
    // is taken back. A full board, or a failed pick, falls through to the later branches.
    const uint32_t roll = next_random(100);
    const bool full = a.stone_count == width * height;
    int x, y;
    if (!full && roll < (scatter ? 90u : 62u) && pick_empty(a, scatter, x, y)) {
      // A stone: the same move by the whole update, by the candidate lists' update alone (on a
      // copy) and by the per-line reference re-scoring (on another).
      const CellValue side = next_random(2) ? ENGINE_STONE : OPPONENT_STONE;
      Position b, c;
      // Both copies must be taken before put_cell changes a, so that the three paths start from
      // the same position.
      copy_position(b, a, true);
      copy_position(c, a, true);
      // Counted before the move, while the cells' old winning scores are still in place.
      totals.winning_cells_on_new_lines += winning_cells_on_lines(b, x, y);
      put_cell(a, x, y, side);
      change_cell(b, x, y, side, Update::CANDIDATES);
      c.board[board_index(x, y)] = side;
      ++c.stone_count;
      apply_by_lines(x, y, c);
      model.change(x, y, side);
      ASSERT_EQ(compare_positions(a, b), "") << "the candidate lists' update at " << x << "," << y;
      ASSERT_EQ(compare_positions(a, c), "") << "rescore_cell_on_line at " << x << "," << y;
      ++totals.stones;
    } else if (!full && roll < 70 && pick_empty(a, true, x, y)) {
      put_cell(a, x, y, BLOCKED_CELL);
      model.change(x, y, BLOCKED_CELL);
      ++totals.blocks;
    } else if (a.stone_count > 0) {
      int k;
      // Ends because stone_count > 0 means an occupied cell exists. Blocked cells can be drawn and
      // removed as well.
      do {
        k = static_cast<int>(next_random(width * height));
      } while (a.board[index_of_cell(k)] == EMPTY_CELL);
      put_cell(a, cell_x(k), cell_y(k), EMPTY_CELL);
      model.change(cell_x(k), cell_y(k), EMPTY_CELL);
      ++totals.take_backs;
    } else {
      // Nothing to take back on an empty board: the position is unchanged, so the step is neither
      // counted nor checked.
      continue;
    }
    ++totals.steps;
    ASSERT_EQ(check_evaluation(a), "");
    ASSERT_EQ(compare_with_model(a, model), "");
  }
  totals.ring_drops += model.engine.dropped + model.opponent.dropped;
}

TEST(EvaluationProperty, IncrementalEqualsFromScratchUnderRandomPlay) {
  Totals totals;
  for (uint32_t seed = 1; seed <= 90; ++seed) {
    run_trial(seed, totals);
    // Stops at the first failing seed, before the totals of an incomplete run are judged.
    if (HasFatalFailure()) return;
  }
  // The run must have reached the cases it exists for.
  EXPECT_GT(totals.stones, 3000);
  // EXPECT rather than ASSERT, so that one low total does not hide the others or the summary line.
  EXPECT_GT(totals.blocks, 100);
  EXPECT_GT(totals.take_backs, 1000);
  EXPECT_GT(totals.winning_cells_on_new_lines, 50);
  EXPECT_GT(totals.ring_drops, 50);
  std::printf(
      "steps %d, stones %d, blocks %d, take-backs %d, winning cells on a new stone's "
      "lines %d, full-ring drops %d\n",
      totals.steps, totals.stones, totals.blocks, totals.take_backs,
      totals.winning_cells_on_new_lines, totals.ring_drops);
}

}  // namespace

// The same under the other rules, each colour black in turn under renju: whether a five wins
// can hang on a cell beyond its windows (an overline's sixth stone, caro's blocking end), and
// the updates must reach it.
TEST(EvaluationProperty, IncrementalEqualsFromScratchUnderEveryRule) {
  for (int32_t rule : {1, 4, 8, 9, 12}) {
    for (CellValue black : {ENGINE_STONE, OPPONENT_STONE}) {
      SCOPED_TRACE("rule " + std::to_string(rule) + ", black " + std::to_string(black));
      // The rule is a global that the model reads too, so it must be set before the trials begin.
      test_rule = decode_rule(rule, black);
      Totals totals;
      // Six seeds still cover a scattered board (5), trials without threat lists (1 and 5) and
      // trials that may begin with stones (3 and 6).
      for (uint32_t seed = 1; seed <= 6 && !HasFatalFailure(); ++seed) run_trial(seed, totals);
      // Reset before the early return, so that a failure does not leave this rule in force for
      // later tests in the same process.
      test_rule = GameRule{};
      if (HasFatalFailure()) return;
      EXPECT_GT(totals.stones, 150);
    }
  }
}
