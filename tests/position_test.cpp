/*
 * Checks that a Position stays consistent when cells are changed, undone and copied. The tests
 * start from an empty test position, alter it through change_cell, and let check_evaluation judge
 * the evaluation carried along with the board. BoardSizeGuard saves and restores the global
 * test_geometry around those that set a board size.
 */
#include "position/position.h"

#include <gtest/gtest.h>

#include <cstring>

#include "eval/apply.h"
#include "eval/check.h"
#include "eval_fixture.h"

namespace {

// Restores the test board that a test sets.
struct BoardSizeGuard {
  // Saved when the guard is constructed, so a test must declare it before setting up its position.
  // The destructor also runs when an ASSERT leaves the test early.
  Geometry geometry = test_geometry;
  ~BoardSizeGuard() { test_geometry = geometry; }
};

TEST(Position, BoardsEqualComparesOnlyTheUsedRectangle) {
  Position a{}, b{};
  a.geometry = b.geometry = make_geometry(15, 15);
  // On a 15 by 15 board the coordinates end at 14, so these three cells lie outside it in x, in y
  // and in both, though the array has room for them.
  b.board[board_index(15, 3)] = ENGINE_STONE;
  b.board[board_index(3, 15)] = OPPONENT_STONE;
  b.board[board_index(19, 19)] = BLOCKED_CELL;
  EXPECT_TRUE(boards_equal(a, b));
  b.board[board_index(14, 14)] = ENGINE_STONE;
  EXPECT_FALSE(boards_equal(a, b));
  // Put back so that the wall at (0, 0) is the one difference left for the last check.
  b.board[board_index(14, 14)] = EMPTY_CELL;
  b.board[board_index(0, 0)] = BLOCKED_CELL;
  EXPECT_FALSE(boards_equal(a, b));
}

// Each change keeps the evaluation exact and sets the side that moved last only for a move.
TEST(Position, ChangesKeepTheEvaluationAndTheMover) {
  BoardSizeGuard guard;
  Position position = empty_test_position(15, 12);
  Position empty;
  copy_position(empty, position, true);
  EXPECT_EQ(position.last_mover, OPPONENT_STONE);

  change_cell(position, 7, 6, ENGINE_STONE);
  EXPECT_EQ(position.last_mover, ENGINE_STONE);
  change_cell(position, 8, 6, other_side(position.last_mover));
  EXPECT_EQ(position.last_mover, OPPONENT_STONE);
  change_cell(position, 0, 0, BLOCKED_CELL);
  EXPECT_EQ(position.last_mover, OPPONENT_STONE);
  // The blocked cell counts here along with the two stones.
  EXPECT_EQ(position.stone_count, 3);
  EXPECT_EQ(position.board[board_index(0, 0)], BLOCKED_CELL);
  EXPECT_EQ(check_evaluation(position), "");

  // Cells are emptied in another order than they were filled, so the return to the start cannot
  // depend on undoing the last change first.
  change_cell(position, 8, 6, EMPTY_CELL);
  EXPECT_EQ(position.last_mover, OPPONENT_STONE);
  change_cell(position, 0, 0, EMPTY_CELL);
  change_cell(position, 7, 6, EMPTY_CELL);
  EXPECT_EQ(check_evaluation(position), "");
  // Back on the empty board, every score and both signatures are those of the start.
  EXPECT_TRUE(boards_equal(position, empty));
  EXPECT_EQ(position.engine_candidates.signature, empty.engine_candidates.signature);
  EXPECT_EQ(position.opponent_candidates.signature, empty.opponent_candidates.signature);
  EXPECT_EQ(std::memcmp(position.engine_candidates.scores, empty.engine_candidates.scores,
                        sizeof empty.engine_candidates.scores),
            0);
  EXPECT_EQ(std::memcmp(position.opponent_candidates.scores, empty.opponent_candidates.scores,
                        sizeof empty.opponent_candidates.scores),
            0);
}

// A copy stands on its own, and one without threat lists does not touch the target's.
TEST(Position, CopyIsIndependentAndLeavesOutThreatListsWhenAsked) {
  BoardSizeGuard guard;
  Position source = empty_test_position(9, 9);
  change_cell(source, 4, 4, ENGINE_STONE);
  change_cell(source, 4, 5, OPPONENT_STONE);

  Position full;
  copy_position(full, source, true);
  EXPECT_TRUE(full.has_threat_lists);
  EXPECT_EQ(check_evaluation(full), "");
  change_cell(full, 5, 5, ENGINE_STONE);
  EXPECT_EQ(source.stone_count, 2);
  EXPECT_EQ(source.board[board_index(5, 5)], EMPTY_CELL);
  EXPECT_EQ(check_evaluation(source), "");
  EXPECT_EQ(check_evaluation(full), "");

  Position light;
  // The pattern is written before the copy, so a threat list left alone can be recognised
  // afterwards: the two bytes of fill_count still read 0x5A5A.
  std::memset(static_cast<void*>(&light.engine_threats), 0x5A, sizeof light.engine_threats);
  copy_position(light, source, false);
  EXPECT_FALSE(light.has_threat_lists);
  EXPECT_EQ(light.engine_threats.fill_count, 0x5A5A);
  EXPECT_EQ(light.last_mover, OPPONENT_STONE);
  EXPECT_EQ(check_evaluation(light), "");
}

}  // namespace
