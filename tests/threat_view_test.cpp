// The threat view: the codes against definitions built from the rules library's makes_win and
// is_forbidden on random positions under every rule, the incremental view against a fresh one
// after every change of random games, and symmetry.
#include "position/threat_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eval/apply.h"
#include "position/position.h"
#include "rule_cases.h"
#include "types.h"

namespace {

// Square and oblong boards, oblong both ways, so that swapped axes or a wrong edge shows up. On
// 5x5 a line of five just fits between the edges.
const Geometry SIZES[] = {{5, 5}, {7, 11}, {15, 15}, {20, 20}, {20, 9}};

std::string label(const RuleCase& rule, Geometry geometry) {
  return "rule " + std::to_string(rule.value) + " black " + std::to_string(rule.black) + " " +
         std::to_string(geometry.width) + "x" + std::to_string(geometry.height);
}

// Draws cells until one is empty, so it never returns on a full board. The callers leave room: the
// random games make at most three quarters as many moves as the board has cells, and the
// change_cell test fills at most 86 of its 225.
int random_empty_cell(const CellValue* board, Geometry geometry) {
  for (;;) {
    const int cell = board_index(static_cast<int>(next_random(geometry.width)),
                                 static_cast<int>(next_random(geometry.height)));
    if (board[cell] == EMPTY_CELL) return cell;
  }
}

// A random position that holds many threats: stones of both sides (runs of one side more often
// than chance) and now and then a blocked cell, in a window of the board.
void random_position(CellValue* board, Geometry geometry, int stones) {
  // Clears the cells off a smaller board as well. This relies on EMPTY_CELL being 0 and on a
  // CellValue taking one byte.
  std::memset(board, 0, MAX_CELLS);
  const int wx = geometry.width < 9 ? geometry.width : 9,
            wy = geometry.height < 9 ? geometry.height : 9;
  // The window's corner is drawn so that the window stays on the board: with width 20 and wx 9 it
  // is 0 to 11, with width 5 and wx 5 only 0.
  const int ox = static_cast<int>(next_random(geometry.width - wx + 1));
  const int oy = static_cast<int>(next_random(geometry.height - wy + 1));
  // Without this cap the search for an empty cell below could run for ever. The caller asks for up
  // to 52 stones; a 5x5 board takes 25 * 3 / 4 = 18, while a full 9x9 window allows 60.
  if (stones > wx * wy * 3 / 4) stones = wx * wy * 3 / 4;
  CellValue side = ENGINE_STONE;
  for (int i = 0; i < stones; ++i) {
    int cell;
    do {
      cell = board_index(ox + static_cast<int>(next_random(wx)),
                         oy + static_cast<int>(next_random(wy)));
    } while (board[cell] != EMPTY_CELL);
    // One roll decides both things: 0 makes the cell blocked, 13 to 19 pass the turn to the other
    // side after this stone, and the rest keep the side. A side so changes after 7 in 20
    // placements, which gives runs of about three stones.
    const uint32_t roll = next_random(20);
    board[cell] = roll == 0 ? BLOCKED_CELL : side;
    if (roll > 12) side = other_side(side);
  }
}

// The view's own invariants, and everything it holds against a fresh view of the board.
void expect_same_view(const ThreatView& view, const CellValue* board, const std::string& where) {
  // The fresh view takes its geometry and rule from the view under test, so a wrong value in those
  // two fields would not be noticed here. A failed ASSERT leaves only this function, which is why
  // the callers look at HasFatalFailure afterwards.
  ThreatView fresh;
  threat_view_refresh(fresh, board, view.geometry, view.rule);
  for (int side = 0; side < 2; ++side) {
    int counts[CELL_THREAT_COUNT] = {};
    // Runs over the whole array, beyond the edges of a smaller board too: cells there count as not
    // empty, so their code must be 0 and they must be in none of the sets.
    for (int cell = 0; cell < MAX_CELLS; ++cell) {
      const int x = cell / MAX_SIDE, y = cell % MAX_SIDE;
      const bool empty = on_board(view.geometry, x, y) && board[cell] == EMPTY_CELL;
      const int code = view.codes[side][cell];
      ASSERT_EQ(code, fresh.codes[side][cell])
          << where << " side " << side << " at " << x << "," << y;
      for (int d = 0; d < 4; ++d) {
        ASSERT_EQ(view.shapes[side][d][cell], fresh.shapes[side][d][cell])
            << where << " " << x << "," << y;
      }
      if (empty) ++counts[code];
      ASSERT_TRUE(empty || code == 0) << where;
      // The level sets are nested: an empty cell with code 3 belongs to the sets of levels 0 to 3
      // and to none above. The set of level 0 is therefore exactly the empty cells.
      for (int level = 0; level < CELL_THREAT_COUNT; ++level) {
        ASSERT_EQ(cell_in(view.at_least[side][level], cell), empty && code >= level)
            << where << " side " << side << " level " << level << " at " << x << "," << y;
      }
      // There is one maybe_forbidden set for the board, not one for each side, so one pass over it
      // is enough.
      if (side == 0) {
        ASSERT_EQ(cell_in(view.maybe_forbidden, cell), cell_in(fresh.maybe_forbidden, cell))
            << where;
        ASSERT_TRUE(empty || !cell_in(view.maybe_forbidden, cell)) << where;
      }
    }
    for (int level = 0; level < CELL_THREAT_COUNT; ++level) {
      ASSERT_EQ(view.counts[side][level], counts[level]) << where << " level " << level;
      ASSERT_EQ(fresh.counts[side][level], counts[level]) << where << " level " << level;
    }
  }
  // Compared byte for byte: an incremental change must leave the same line data as a refresh, even
  // where a difference would not yet show in a code.
  ASSERT_EQ(std::memcmp(view.lines, fresh.lines, sizeof view.lines), 0) << where;
}

TEST(ThreatView, FollowsRandomGamesWithTakeBacksAndBlockedCells) {
  seed_random(33);
  for (const RuleCase& rule_case : RULES) {
    for (const Geometry geometry : SIZES) {
      const GameRule rule = decode_rule(rule_case.value, rule_case.black);
      const std::string name = label(rule_case, geometry);
      for (int game = 0; game < 3; ++game) {
        CellValue board[MAX_CELLS] = {};
        ThreatView view;
        threat_view_refresh(view, board, geometry, rule);
        std::vector<int> placed;
        CellValue side = rule_case.black;
        // Never fills the board, so random_empty_cell finds a cell: on 5x5 there are 25 * 3 / 4 =
        // 18 moves.
        const int moves = cell_count(geometry) * 3 / 4;
        for (int move = 0; move < moves; ++move) {
          const uint32_t roll = next_random(12);
          int cell;
          // A take-back picks any earlier cell, not just the last, so the view must cope with
          // removals in any order; blocked cells can be lifted again too. With nothing placed yet,
          // roll 0 falls through and places a stone.
          if (roll == 0 && !placed.empty()) {
            const int at = static_cast<int>(next_random(static_cast<uint32_t>(placed.size())));
            cell = placed[at];
            placed.erase(placed.begin() + at);
            board[cell] = EMPTY_CELL;
          } else {
            cell = random_empty_cell(board, geometry);
            board[cell] = roll == 1 ? BLOCKED_CELL : side;
            if (roll != 1) side = other_side(side);
            placed.push_back(cell);
          }
          // The board must already hold the new value: the call is given the cell but not what
          // changed there.
          threat_view_change(view, board, cell);
          expect_same_view(view, board, name + " move " + std::to_string(move));
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// change_cell makes a view follow the board under every update mode.
TEST(ThreatView, FollowsChangeCellUnderEveryUpdate) {
  seed_random(34);
  for (const Update update : {Update::ALL, Update::CANDIDATES, Update::BOARD}) {
    const GameRule rule = decode_rule(4, OPPONENT_STONE);
    auto position = std::make_unique<Position>();
    make_empty_position(*position, make_geometry(15, 15), rule, true);
    ThreatView view;
    threat_view_refresh(view, position->board, position->geometry, rule);
    CellValue side = OPPONENT_STONE;
    std::vector<int> placed;
    for (int move = 0; move < 120; ++move) {
      int cell;
      CellValue value;
      // Each seven moves place six cells and take back the last one, so placed is never empty
      // here: the first take-back is move 6. That one lifts the blocked cell set at move 5.
      if (move % 7 == 6) {
        cell = placed.back();
        placed.pop_back();
        value = EMPTY_CELL;
      } else {
        cell = random_empty_cell(position->board, position->geometry);
        value = move % 13 == 5 ? BLOCKED_CELL : side;
        // A blocked cell does not use up the side's turn.
        if (value == side) side = other_side(side);
        placed.push_back(cell);
      }
      // Here change_cell writes the board and updates the view in one call, unlike the test above,
      // which does the two steps itself. The update mode must make no difference to the view.
      change_cell(*position, cell / MAX_SIDE, cell % MAX_SIDE, value, update, nullptr, &view);
      expect_same_view(view, position->board, "move " + std::to_string(move));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The definitions, from makes_win on a board that keeps only one line through the cell (every
// other cell blocked: blocked cells neither count nor block, so only that line can win).
struct LineBoard {
  CellValue cells[MAX_CELLS];
};

LineBoard line_only(const CellValue* board, Geometry geometry, int cell, int d) {
  LineBoard line;
  std::memset(line.cells, BLOCKED_CELL, sizeof line.cells);
  const int x = cell / MAX_SIDE, y = cell % MAX_SIDE;
  // The walk may begin off the board and enter it later, so cells outside are skipped rather than
  // ending the loop. MAX_SIDE steps each way reach both edges from any cell.
  for (int k = -MAX_SIDE; k <= MAX_SIDE; ++k) {
    const int cx = x + k * LINE_DX[d], cy = y + k * LINE_DY[d];
    if (on_board(geometry, cx, cy)) line.cells[board_index(cx, cy)] = board[board_index(cx, cy)];
  }
  return line;
}

// The five points through the side's stone on cell along d: empty cells within four steps, with
// only the side's stones between, where a stone makes five.
std::vector<int> five_points_through(const LineBoard& line, Geometry geometry, int cell, int d,
                                     CellValue side, const GameRule& rule) {
  // Holds signed steps from the cell, the backward one first. Each direction stops at its first
  // cell that is not the side's, so there are at most two. In X.X*X.X, with the stone placed on
  // '*', they are -2 and 2.
  std::vector<int> points;
  const int x = cell / MAX_SIDE, y = cell % MAX_SIDE;
  for (const int sense : {-1, 1}) {
    // Five in a row that includes the cell reaches at most four steps from it.
    for (int k = 1; k <= 4; ++k) {
      const int cx = x + sense * k * LINE_DX[d], cy = y + sense * k * LINE_DY[d];
      if (!on_board(geometry, cx, cy)) break;
      const CellValue value = line.cells[board_index(cx, cy)];
      if (value == side) continue;
      if (value == EMPTY_CELL && makes_win(line.cells, geometry, board_index(cx, cy), side, rule)) {
        points.push_back(sense * k);
      }
      break;
    }
  }
  return points;
}

// Under caro (but for renju's black) two five points are two threats only when each five still
// wins with an opponent stone on the other point.
bool points_stand_apart(LineBoard& line, Geometry geometry, int cell, int d, CellValue side,
                        const GameRule& rule, const std::vector<int>& points) {
  // Needs exactly two points when it goes past this line. Each is tried with an opponent stone on
  // the other, and the line is restored after each try, since the caller goes on using it.
  if (!rule.caro || (rule.renju && side == rule.black)) return true;
  const int x = cell / MAX_SIDE, y = cell % MAX_SIDE;
  const auto at = [&](int k) { return board_index(x + k * LINE_DX[d], y + k * LINE_DY[d]); };
  bool apart = true;
  for (int i = 0; i < 2; ++i) {
    // In O.XX*X. under caro the points are x = 1 and x = 6. With an opponent stone on 6, the five
    // from 1 to 5 has opponent stones at both ends and does not win, so one reply stops both.
    line.cells[at(points[1 - i])] = other_side(side);
    apart = apart && makes_win(line.cells, geometry, at(points[i]), side, rule);
    line.cells[at(points[1 - i])] = EMPTY_CELL;
  }
  return apart;
}

// Two five points exactly five steps apart have four cells between them, which five_points_through
// has found to be the side's: an unbroken four open at both ends. The cell must already hold the
// side's stone.
bool straight_four(LineBoard& line, Geometry geometry, int cell, int d, CellValue side,
                   const GameRule& rule) {
  const std::vector<int> points = five_points_through(line, geometry, cell, d, side, rule);
  return points.size() == 2 && std::abs(points[0] - points[1]) == 5 &&
         points_stand_apart(line, geometry, cell, d, side, rule, points);
}

// What a stone does on a single line. FOUR has one five point, or two that a single reply closes.
// FOUR_TWO has two separate five points with a gap in the stones, as in X.XXX.X, and counts as two
// fours. OPEN_FOUR is the unbroken four. THREE needs one more stone to become an open four.
enum class Line { NONE, THREE, FOUR, FOUR_TWO, OPEN_FOUR, FIVE };

Line line_of(const CellValue* board, Geometry geometry, int cell, int d, CellValue side,
             const GameRule& rule) {
  LineBoard line = line_only(board, geometry, cell, d);
  // Asked while the cell is still empty, as makes_win judges a stone about to be placed; the later
  // steps need the stone on the line.
  if (makes_win(line.cells, geometry, cell, side, rule)) return Line::FIVE;
  line.cells[cell] = side;
  const std::vector<int> points = five_points_through(line, geometry, cell, d, side, rule);
  if (points.size() == 1) return Line::FOUR;
  if (points.size() == 2) {
    if (!points_stand_apart(line, geometry, cell, d, side, rule, points)) return Line::FOUR;
    // In ..XX*X the points are -3 and 2, five apart: an open four. In X.X*X.X they are -2 and 2,
    // four apart: two fours on one line.
    return std::abs(points[0] - points[1]) == 5 ? Line::OPEN_FOUR : Line::FOUR_TWO;
  }
  const int x = cell / MAX_SIDE, y = cell % MAX_SIDE;
  // No four yet, so a second stone of the side is tried on each empty cell within four steps and
  // taken off again. For ..X*.X the stone at k = 1 fills x = 2 to 5 and leaves five points at 1
  // and 6, hence THREE. In .OX*X the opponent's stone shuts one end, so no try succeeds.
  for (int k = -4; k <= 4; ++k) {
    const int cx = x + k * LINE_DX[d], cy = y + k * LINE_DY[d];
    if (k == 0 || !on_board(geometry, cx, cy) || line.cells[board_index(cx, cy)] != EMPTY_CELL) {
      continue;
    }
    line.cells[board_index(cx, cy)] = side;
    const bool straight = straight_four(line, geometry, cell, d, side, rule);
    line.cells[board_index(cx, cy)] = EMPTY_CELL;
    if (straight) return Line::THREE;
  }
  return Line::NONE;
}

// Combines the four lines into one code, testing the strongest first. It does not ask whether the
// side may play there: a forbidden cell keeps its code, and the test compares forbiddenness
// separately.
CellThreat expected_code(const CellValue* board, Geometry geometry, int cell, CellValue side,
                         const GameRule& rule) {
  if (makes_win(board, geometry, cell, side, rule)) return CellThreat::FIVE;
  int fours = 0, four_lines = 0, threes = 0;
  bool open_four = false;
  for (int d = 0; d < 4; ++d) {
    const Line line = line_of(board, geometry, cell, d, side, rule);
    // With no win on the whole board, no single line may show one. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value.
    EXPECT_NE(line, Line::FIVE);
    four_lines += line == Line::FOUR || line == Line::FOUR_TWO || line == Line::OPEN_FOUR;
    // Counts fours, while four_lines counts the lines that have one: a FOUR_TWO adds two here and
    // one there. An open four adds one, so together with a four on another line it becomes
    // DOUBLE_FOUR, which is tested before OPEN_FOUR.
    fours += line == Line::FOUR_TWO ? 2 : line == Line::FOUR || line == Line::OPEN_FOUR;
    open_four |= line == Line::OPEN_FOUR;
    threes += line == Line::THREE;
  }
  if (fours >= 2) return CellThreat::DOUBLE_FOUR;
  if (open_four) return CellThreat::OPEN_FOUR;
  // A line yields a single value, so the four and the three are on different lines.
  if (four_lines > 0 && threes > 0) return CellThreat::FOUR_THREE;
  if (threes >= 2) return CellThreat::DOUBLE_THREE;
  if (four_lines > 0) return CellThreat::FOUR;
  return threes > 0 ? CellThreat::OPEN_THREE : CellThreat::NONE;
}

TEST(ThreatView, CodesAgreeWithTheRulesOnRandomPositions) {
  seed_random(35);
  int seen[CELL_THREAT_COUNT] = {};
  int forbidden_seen = 0;
  for (const RuleCase& rule_case : RULES) {
    for (const Geometry geometry : SIZES) {
      const GameRule rule = decode_rule(rule_case.value, rule_case.black);
      const std::string name = label(rule_case, geometry);
      for (int trial = 0; trial < 12; ++trial) {
        CellValue board[MAX_CELLS];
        // From 8 stones to 52 over the trials, so that both sparse and crowded positions occur;
        // small boards cap the number.
        random_position(board, geometry, 8 + 4 * trial);
        ThreatView view;
        threat_view_refresh(view, board, geometry, rule);
        for (int x = 0; x < geometry.width; ++x) {
          for (int y = 0; y < geometry.height; ++y) {
            const int cell = board_index(x, y);
            if (board[cell] != EMPTY_CELL) continue;
            for (const CellValue side : {ENGINE_STONE, OPPONENT_STONE}) {
              const CellThreat code = threat_code(view, side, cell);
              ASSERT_EQ(code == CellThreat::FIVE, makes_win(board, geometry, cell, side, rule))
                  << name << " at " << x << "," << y;
              ASSERT_EQ(code, expected_code(board, geometry, cell, side, rule))
                  << name << " side " << int(side) << " at " << x << "," << y;
              ++seen[static_cast<int>(code)];
            }
            const bool forbidden = is_forbidden(board, geometry, cell, rule);
            forbidden_seen += forbidden;
            // The set may hold cells that turn out to be allowed, but must not miss a forbidden
            // one. The exact answer is view_forbidden's, checked next.
            ASSERT_TRUE(!forbidden || cell_in(view.maybe_forbidden, cell))
                << name << " " << x << "," << y;
            ASSERT_EQ(view_forbidden(view, board, cell), forbidden) << name << " " << x << "," << y;
          }
        }
      }
    }
  }
  // The positions must hold every code, or the comparison proves little.
  for (int code = 0; code < CELL_THREAT_COUNT; ++code) EXPECT_GT(seen[code], 20) << code;
  // Without forbidden cells among the positions, the check against maybe_forbidden would pass
  // without testing anything.
  EXPECT_GT(forbidden_seen, 20);
}

// Hand-made lines: the cell '*' for X (engine) on a 15x15 board's first row read from x = 0.
TEST(ThreatView, NamesTheShapesOfOneLine) {
  // Cells after the end of a row string stay empty, and x = 0 lies at the board's edge. The same
  // row under two rules shows what the rule changes: in .XX*X.X a stone at x = 5 joins six, which
  // wins under rule 0 but not under rule 1, so the open four becomes a plain four.
  struct Case {
    const char* row;
    int32_t rule;
    CellThreat x_code;
  } cases[] = {
      {"..XX*X", 0, CellThreat::OPEN_FOUR},
      {".OXX*X", 0, CellThreat::FOUR},
      {"X.X*X.X", 0, CellThreat::DOUBLE_FOUR},
      {"..X*X", 0, CellThreat::OPEN_THREE},
      {"..X*.X", 0, CellThreat::OPEN_THREE},
      {".OX*X", 0, CellThreat::NONE},
      {"X#XX*X.", 0, CellThreat::FOUR},
      {"XXX*X.X", 0, CellThreat::FIVE},
      {"XXX*XX.X", 1, CellThreat::NONE},
      {".XX*X.X", 0, CellThreat::OPEN_FOUR},
      {".XX*X.X", 1, CellThreat::FOUR},
      {"X.XX*X.X", 1, CellThreat::NONE},
      {"X.XX*X", 1, CellThreat::FOUR},
      {"OXXX*XO", 8, CellThreat::NONE},
      {"OXXX*X.O", 8, CellThreat::FIVE},
      {"#XXX*X#", 8, CellThreat::FIVE},
      {"OXXX*.O", 8, CellThreat::NONE},
      {"OXXX*.O", 0, CellThreat::FOUR},
      {"OXXX*.XXO", 8, CellThreat::NONE},
      {"OXXX*.XX.", 8, CellThreat::FOUR},
      {"O*XX.XXXXO", 8, CellThreat::NONE},
      {"O*XX.XXXX.", 8, CellThreat::FOUR},
      {"O*XX.XXXX.", 9, CellThreat::NONE},
      // Under caro a stone on either side of .XXXX. or X.XXX.X next to an opponent stone closes
      // both fives, so they are fours; and a three that makes only such a four is no three.
      {"O.XX*X.", 8, CellThreat::FOUR},
      {"O.XX*X.", 0, CellThreat::OPEN_FOUR},
      {"..XX*X..", 8, CellThreat::OPEN_FOUR},
      {"#.XX*X.#", 8, CellThreat::OPEN_FOUR},
      {"OX.X*X.X", 8, CellThreat::FOUR},
      {"X.X*X.X", 8, CellThreat::DOUBLE_FOUR},
      {"O.X*X..", 8, CellThreat::NONE},
      {"O.X*X..", 0, CellThreat::OPEN_THREE},
      {"O..X*X..", 8, CellThreat::OPEN_THREE},
      {"O.X*X..", 9, CellThreat::NONE},
      {"O.XX*X.", 12, CellThreat::FOUR},
  };
  const Geometry geometry = make_geometry(15, 15);
  for (const Case& c : cases) {
    CellValue board[MAX_CELLS] = {};
    // Each row must contain a '*', or this stays -1 and is used as an index below. The marked cell
    // itself is left empty.
    int cell = -1;
    for (int x = 0; c.row[x] != '\0'; ++x) {
      const char ch = c.row[x];
      const int at = board_index(x, 0);
      board[at] = ch == 'X'   ? ENGINE_STONE
                  : ch == 'O' ? OPPONENT_STONE
                  : ch == '#' ? BLOCKED_CELL
                              : EMPTY_CELL;
      if (ch == '*') cell = at;
    }
    ThreatView view;
    threat_view_refresh(view, board, geometry, decode_rule(c.rule));
    EXPECT_EQ(threat_code(view, ENGINE_STONE, cell), c.x_code) << c.row << " rule " << c.rule;
  }
}

TEST(ThreatView, SymmetricBoardsHaveSymmetricCodes) {
  seed_random(36);
  for (const RuleCase& rule_case : RULES) {
    for (const Geometry geometry : {Geometry{15, 15}, Geometry{7, 11}}) {
      const GameRule rule = decode_rule(rule_case.value, rule_case.black);
      CellValue board[MAX_CELLS];
      random_position(board, geometry, 40);
      ThreatView view;
      threat_view_refresh(view, board, geometry, rule);
      const bool square = geometry.width == geometry.height;
      // The bits of symmetry mirror x, mirror y and swap the axes; 0 would be the board itself.
      // The swap needs a square board, as on 7x11 it would move cells off the edge. For example 5
      // on 15x15 takes (3,0) to (11,0) and then to (0,11).
      for (int symmetry = 1; symmetry < (square ? 8 : 4); ++symmetry) {
        auto map = [&](int x, int y) {
          if (symmetry & 1) x = geometry.width - 1 - x;
          if (symmetry & 2) y = geometry.height - 1 - y;
          if (symmetry & 4) std::swap(x, y);
          return board_index(x, y);
        };
        CellValue turned[MAX_CELLS] = {};
        for (int x = 0; x < geometry.width; ++x)
          for (int y = 0; y < geometry.height; ++y) turned[map(x, y)] = board[board_index(x, y)];
        ThreatView turned_view;
        threat_view_refresh(turned_view, turned, geometry, rule);
        for (int x = 0; x < geometry.width; ++x) {
          for (int y = 0; y < geometry.height; ++y) {
            for (int side = 0; side < 2; ++side) {
              ASSERT_EQ(view.codes[side][board_index(x, y)], turned_view.codes[side][map(x, y)])
                  << label(rule_case, geometry) << " symmetry " << symmetry;
            }
            ASSERT_EQ(cell_in(view.maybe_forbidden, board_index(x, y)),
                      cell_in(turned_view.maybe_forbidden, map(x, y)));
          }
        }
      }
    }
  }
}

TEST(ThreatView, ListsAndCountsCellsByCode) {
  // .XXX. on a row: two open-four points, and a four on each cell beyond them; apart from it two
  // crossing twos whose crossing is a double three, which makes no four.
  CellValue board[MAX_CELLS] = {};
  for (int x = 5; x <= 7; ++x) board[board_index(x, 7)] = ENGINE_STONE;
  for (const int at :
       {board_index(8, 12), board_index(9, 12), board_index(10, 10), board_index(10, 11)}) {
    board[at] = ENGINE_STONE;
  }
  ThreatView view;
  threat_view_refresh(view, board, make_geometry(15, 15), GameRule{});
  ASSERT_EQ(threat_code(view, ENGINE_STONE, board_index(10, 12)), CellThreat::DOUBLE_THREE);
  int16_t cells[MAX_CELLS];
  // Cells come in ascending board index here, so x = 4 precedes x = 8.
  ASSERT_EQ(threat_cells(view, ENGINE_STONE, CellThreat::OPEN_FOUR, cells), 2);
  EXPECT_EQ(cells[0], board_index(4, 7));
  EXPECT_EQ(cells[1], board_index(8, 7));
  // Counts cells of this code or a stronger one: the two open fours, the two fours at x = 3 and x
  // = 9, and the double three, which ranks above FOUR.
  EXPECT_EQ(threat_count(view, ENGINE_STONE, CellThreat::FOUR), 5);
  // One fewer than the count above, because the double three makes no four and must be left out.
  ASSERT_EQ(four_cells(view, ENGINE_STONE, cells), 4);
  const int strongest_first[] = {board_index(4, 7), board_index(8, 7), board_index(3, 7),
                                 board_index(9, 7)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cells[i], strongest_first[i]) << i;
  EXPECT_TRUE(has_threat(view, ENGINE_STONE, CellThreat::FOUR));
  EXPECT_FALSE(has_threat(view, ENGINE_STONE, CellThreat::FIVE));
  EXPECT_FALSE(has_threat(view, OPPONENT_STONE, CellThreat::OPEN_THREE));
  // Level NONE takes in each empty cell: 225 less the three stones of the row and the four of the
  // crossing twos.
  EXPECT_EQ(threat_count(view, OPPONENT_STONE, CellThreat::NONE), 15 * 15 - 7);
}

}  // namespace
