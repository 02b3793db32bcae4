// The threat solver through the engine's protocol: a proven win is played, a proven threat of
// the opponent is answered with a move that refutes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/engine_output.h"
#include "manager/engine_process.h"
#include "protocol_session.h"
#include "solver/solver.h"
#include "solver_referee.h"
#include "types.h"

namespace {

using namespace solver_referee;

constexpr GameRule FREESTYLE{.black = X};

// The engine's answer to the drawn position, X its own stones, O the opponent's, after the
// given INFO lines.
std::pair<int, int> answer_to(const Diagram& d, const std::vector<std::string>& info) {
  EngineProcess engine;
  EXPECT_TRUE(start_engine(engine, engine_path()));
  for (const std::string& line : info) send_line(engine, line);
  send_line(engine, "RECTSTART " + std::to_string(d.width) + "," + std::to_string(d.height));
  std::string line;
  EXPECT_TRUE(read_line(engine, line));
  EXPECT_EQ(line, "OK");
  std::string block = "BOARD\n";
  for (int x = 0; x < d.width; ++x) {
    for (int y = 0; y < d.height; ++y) {
      const CellValue cell = d.cells[board_index(x, y)];
      if (cell == X) block += std::to_string(x) + "," + std::to_string(y) + ",1\n";
      if (cell == O) block += std::to_string(x) + "," + std::to_string(y) + ",2\n";
    }
  }
  send_line(engine, block + "DONE");
  int x = -1, y = -1;
  while (read_line(engine, line) && !parse_move_line(line, x, y)) {
    EXPECT_EQ(line.rfind("MESSAGE", 0), 0u) << line;
  }
  send_line(engine, "END");
  EXPECT_EQ(finish_engine(engine), 0);
  return {x, y};
}

// Room for the solver's checks also in a sanitizer build.
const std::vector<std::string> INFO = {"INFO timeout_turn 5000", "INFO max_memory 100000000"};

TEST(EngineThreatSolver, PlaysTheFirstMoveOfALongWinByFours) {
  // Five fours before the five; no shorter win, and no three of O to worry about.
  const Diagram d = draw({"............", "............", "..O.O.O.....", "...OO..X....",
                          "......O.X...", "....XX..O...", "...O........", "....X...O...",
                          "..X.X...X...", "....O.X..X..", "............", "............"});
  const auto [x, y] = answer_to(d, INFO);
  ASSERT_GE(x, 0);
  Referee referee = referee_of(d, FREESTYLE);
  ASSERT_EQ(referee.cells[board_index(x, y)], EMPTY_CELL);
  referee.cells[board_index(x, y)] = X;
  EXPECT_TRUE(referee.attacker_wins_after_four(X, 4)) << x << "," << y;
}

TEST(EngineThreatSolver, AnswersTheOpponentsThreatsWithARefutation) {
  // O, as if to move, wins with threats; four of X's moves spoil it.
  const Diagram d =
      draw({".............", ".............", ".............", ".............", "........OX...",
            ".....OO......", "...X.O.......", "........X....", ".............", "...XO.X......",
            ".............", ".............", "............."});
  const SolverLimits limits = solver_limits(10, 2000000);
  ASSERT_TRUE(
      solve_threats(d.cells, d.width, d.height, O, FREESTYLE, ProofKind::THREATS, limits).proven);
  const auto [x, y] = answer_to(d, INFO);
  ASSERT_GE(x, 0);
  Diagram after = d;
  after.cells[board_index(x, y)] = X;
  const SolverResult threat = solve_threats(after.cells, after.width, after.height, O, FREESTYLE,
                                            ProofKind::THREATS, limits);
  EXPECT_FALSE(threat.exhausted);
  EXPECT_FALSE(threat.proven) << "answer " << x << "," << y;
}

}  // namespace
