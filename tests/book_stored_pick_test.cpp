/*
 * Runs pick_stored_move on small hand-made candidate lists and compares the cell it gives with one
 * worked out here. Stored scores are tried in stored order, the first that some cell has selects a
 * level of equal cells, and next_random picks inside that level, so the generator is seeded
 * beforehand. The list, test_geometry and the generator state are all shared between tests: a list
 * from make_list holds until the next make_list call.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "book/stored_pick.h"
#include "test_geometry.h"

namespace {

// A candidate list on a board of the given size (20x20 by default) whose score order is the
// given (cell number, score) pairs, in non-increasing score order: each joins behind the ones
// before it. The other cells are occupied.
const CandidateList& make_list(const std::vector<std::pair<int, int32_t>>& order, int width = 20,
                               int height = 20) {
  // The geometry comes first because the list is initialised from it.
  test_geometry = make_geometry(width, height);
  static CandidateList list;
  init_candidate_list(list, test_geometry);
  list.fill_count = static_cast<int16_t>(width * height);
  for (const auto& [k, score] : order)
    set_cell_score(list, make_move_code(cell_x(k), cell_y(k)), score);
  return list;
}

StoredMoves stored_moves(const std::vector<int32_t>& scores) {
  StoredMoves stored;
  stored.count = static_cast<int>(scores.size());
  for (size_t i = 0; i < scores.size(); i++) stored.scores[i] = scores[i];
  return stored;
}

// The generator state after n draws of next_random(range) from seed.
uint32_t state_after(uint32_t seed, int draws, uint32_t range) {
  seed_random(seed);
  for (int i = 0; i < draws; i++) next_random(range);
  return random_state;
}

TEST(StoredPick, NoMatchGivesMinusOneAndDrawsNothing) {
  const CandidateList& list = make_list({{210, 900}, {211, 500}, {230, 40}});
  // 901 and 41 each miss a listed score by one, so a nearest match would show up here as a cell.
  const StoredMoves stored = stored_moves({901, 41, 7});
  seed_random(1234);
  int x = 5, y = 5;
  pick_stored_move(list, stored, x, y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  // The generator's multiplier less one is even and its increment is odd, so no state follows
  // itself: a single draw would have changed 1234.
  EXPECT_EQ(random_state, 1234u);

  // This refills the same static list, so the reference list above now names the empty one too.
  const CandidateList& empty = make_list({});
  x = y = 5;
  pick_stored_move(empty, stored, x, y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  EXPECT_EQ(random_state, 1234u);
}

TEST(StoredPick, EarlierStoredScoreWinsOverBetterCell) {
  // 500 is tried before 900 although 900 is the better cell; 77 (absent) is passed over.
  const CandidateList& list = make_list({{210, 900}, {45, 500}, {230, 40}});
  const StoredMoves stored = stored_moves({77, 500, 900});
  seed_random(99);
  int x, y;
  pick_stored_move(list, stored, x, y);
  // Cell numbers count along x first: 45 is x = 5, y = 2.
  EXPECT_EQ(x, 45 % 20);
  EXPECT_EQ(y, 45 / 20);
  EXPECT_EQ(random_state, state_after(99, 1, 1));
}

TEST(StoredPick, SingleCellStillDrawsOnce) {
  const CandidateList& list = make_list({{399, 3}});
  const StoredMoves stored = stored_moves({3});
  seed_random(7);
  int x, y;
  pick_stored_move(list, stored, x, y);
  EXPECT_EQ(x, 19);
  EXPECT_EQ(y, 19);
  EXPECT_EQ(random_state, state_after(7, 1, 1));
}

TEST(StoredPick, DrawChoosesInsideTheLevelInListOrder) {
  const std::vector<int> level = {189, 191, 229, 231};
  // The level fills list positions 1 to 4, with a better cell before it and a lower stored level
  // behind it, so an offset or length that is wrong by one can land on 210 or 190.
  const CandidateList& list = make_list({{210, 9000},
                                         {level[0], 5963},
                                         {level[1], 5963},
                                         {level[2], 5963},
                                         {level[3], 5963},
                                         {190, 2799},
                                         {170, 2799}});
  const StoredMoves stored = stored_moves({5963, 2799});
  std::vector<int> hits(level.size(), 0);
  for (uint32_t seed = 0; seed < 64; seed++) {
    seed_random(seed);
    // The same draw from the same seed gives the expected index: seed 3 makes the state
    // 1276922218, which scales to 1, cell 191.
    const int expected = level[next_random(4)];
    seed_random(seed);
    int x, y;
    pick_stored_move(list, stored, x, y);
    EXPECT_EQ(cell_number(x, y), expected);
    EXPECT_EQ(random_state, state_after(seed, 1, 4));
    for (size_t r = 0; r < level.size(); r++) hits[r] += level[r] == cell_number(x, y);
  }
  for (int count : hits) EXPECT_GT(count, 0);
}

TEST(StoredPick, LevelAtTheEndOfTheList) {
  // The last level: the list's last cells.
  const std::vector<int> level = {21, 378, 5};
  const CandidateList& list =
      make_list({{210, 800}, {211, 600}, {level[0], 12}, {level[1], 12}, {level[2], 12}});
  const StoredMoves stored = stored_moves({12});
  std::vector<int> hits(level.size(), 0);
  for (uint32_t seed = 0; seed < 48; seed++) {
    seed_random(seed);
    const int expected = level[next_random(3)];
    seed_random(seed);
    int x, y;
    pick_stored_move(list, stored, x, y);
    // A wrong cell ends the test here, before (x, y) is used as an index into scores.
    ASSERT_EQ(cell_number(x, y), expected);
    EXPECT_EQ(list.scores[board_index(x, y)], 12);
    for (size_t r = 0; r < level.size(); r++) hits[r] += level[r] == expected;
  }
  for (int count : hits) EXPECT_GT(count, 0);
}

TEST(StoredPick, DecodesCellNumbersWithTheBoardWidth) {
  // On a 15x7 board cell number 37 is (7, 2); its score sits at board index 7 * 20 + 2.
  const CandidateList& list = make_list({{37, 4242}}, 15, 7);
  ASSERT_EQ(list.scores[board_index(7, 2)], 4242);
  const StoredMoves stored = stored_moves({4242});
  int x, y;
  pick_stored_move(list, stored, x, y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 2);
}

}  // namespace
