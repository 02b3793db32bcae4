#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "eval/candidates.h"
#include "eval/check.h"
#include "test_geometry.h"
#include "types.h"

namespace {

// A list on a board of the given size whose initial fill stored base_score everywhere.
struct FilledList {
  std::unique_ptr<CandidateList> list = std::make_unique<CandidateList>();
  CellValue board[MAX_CELLS];

  FilledList(int width, int height, int32_t base_score) {
    test_geometry = make_geometry(width, height);
    std::memset(board, EMPTY_CELL, sizeof board);
    init_candidate_list(*list, test_geometry);
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < height; ++y) set_cell_score(*list, make_move_code(x, y), base_score);
    list->signature = static_cast<int32_t>(static_cast<uint32_t>(base_score) * width * height);
  }
  // Cell number k as a move (the tests name cells by their cell number).
  void set(int k, int32_t score) {
    set_cell_score(*list, make_move_code(cell_x(k), cell_y(k)), score);
  }
  std::vector<int> order() const {
    std::vector<int16_t> cells(MAX_CELLS);
    cells.resize(candidate_order(*list, cells.data()));
    return std::vector<int>(cells.begin(), cells.end());
  }
  bool candidate(int k) const { return list->bands[board_index(cell_x(k), cell_y(k))] != 0; }
  std::string fault() const { return check_candidate_list(*list, board); }
};

TEST(CandidateList, FillStoresOnlyScores) {
  test_geometry = make_geometry(6, 5);
  auto list = std::make_unique<CandidateList>();
  init_candidate_list(*list, test_geometry);
  for (int x = 0; x < 6; ++x) {
    for (int y = 0; y < 5; ++y) {
      set_cell_score(*list, make_move_code(x, y), 100 * x + y + 1);
      EXPECT_EQ(list->ring_count, 0);
      EXPECT_EQ(list->signature, 0);
    }
  }
  EXPECT_EQ(list->fill_count, 30);
  EXPECT_EQ(list->scores[board_index(5, 4)], 505);
  for (uint8_t band : list->bands) EXPECT_EQ(band, 0);
  // The 31st call is an ordinary update: the cell enters the ring and the signature.
  set_cell_score(*list, make_move_code(2, 3), 7);
  EXPECT_EQ(list->ring_count, 1);
  EXPECT_EQ(list->signature, 7 - 204);
}

// Each case builds a ring by inserting cells 0, 1, 2, ... with the given scores, then applies
// one change to cell `cell` and expects the order of cell numbers.
struct RingCase {
  const char* name;
  std::vector<int32_t> initial;
  int cell;
  int32_t score;
  std::vector<int> expected;
};

TEST(CandidateList, InsertionAndMoveTieRules) {
  const RingCase cases[] = {
      {"empty ring", {}, 7, 30, {7}},
      {"40 into 50 40 40 10 goes behind both 40s", {50, 40, 40, 10}, 9, 40, {0, 1, 2, 9, 3}},
      {"45 into 50 40 40 10 goes between 50 and 40", {50, 40, 40, 10}, 9, 45, {0, 9, 1, 2, 3}},
      {"40 into 50 40 10 5 goes in front of the 40", {50, 40, 10, 5}, 9, 40, {0, 9, 1, 2, 3}},
      {"new best into a ring whose middle is lower", {50, 40, 10, 5}, 9, 60, {9, 0, 1, 2, 3}},
      {"new worst goes to the back", {50, 40, 10, 5}, 9, 5, {0, 1, 2, 3, 9}},
      {"raising 10 to 40 stays behind both 40s", {50, 40, 40, 10}, 3, 40, {0, 1, 2, 3}},
      {"raising 10 to 45 passes both 40s", {50, 40, 40, 10}, 3, 45, {0, 3, 1, 2}},
      {"lowering the first 40 to 20", {50, 40, 40, 10}, 1, 20, {0, 2, 1, 3}},
      {"lowering the first 40 to 10 stays in front of 10", {50, 40, 40, 10}, 1, 10, {0, 2, 1, 3}},
      {"lowering the best to the bottom", {50, 40, 40, 10}, 0, 1, {1, 2, 3, 0}},
      {"removing from the front half", {50, 40, 40, 10, 5}, 1, OCCUPIED_SCORE, {0, 2, 3, 4}},
      {"removing from the back half", {50, 40, 40, 10, 5}, 3, OCCUPIED_SCORE, {0, 1, 2, 4}},
      {"removing the only candidate", {50}, 0, OCCUPIED_SCORE, {}},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    FilledList filled(20, 20, 3);
    for (size_t i = 0; i < c.initial.size(); ++i) filled.set(static_cast<int>(i), c.initial[i]);
    filled.set(c.cell, c.score);
    EXPECT_EQ(filled.order(), c.expected);
    EXPECT_EQ(filled.fault(), "");
    EXPECT_EQ(filled.list->scores[board_index(cell_x(c.cell), cell_y(c.cell))], c.score);
  }
}

TEST(CandidateList, SignatureFollowsEveryChange) {
  FilledList filled(20, 20, 3051);
  EXPECT_EQ(filled.list->signature, 1220400);
  filled.set(5, 4000);  // new candidate
  EXPECT_EQ(filled.list->signature, 1220400 - 3051 + 4000);
  const std::vector<int> before = filled.order();
  const int head = best_candidate(*filled.list);
  filled.set(5, 4000);  // same score: nothing changes
  EXPECT_EQ(filled.list->signature, 1220400 - 3051 + 4000);
  EXPECT_EQ(filled.order(), before);
  EXPECT_EQ(best_candidate(*filled.list), head);
  filled.set(5, OCCUPIED_SCORE);  // leaves ring and signature
  EXPECT_EQ(filled.list->signature, 1220400 - 3051);
  EXPECT_EQ(filled.list->ring_count, 0);
  EXPECT_FALSE(filled.candidate(5));
  filled.set(6, OCCUPIED_SCORE);  // not a candidate: only its old score leaves the signature
  EXPECT_EQ(filled.list->signature, 1220400 - 2 * 3051);
  EXPECT_EQ(filled.list->ring_count, 0);
  filled.set(6, OCCUPIED_SCORE);  // already occupied: nothing to subtract
  EXPECT_EQ(filled.list->signature, 1220400 - 2 * 3051);
  filled.set(6, 2500);  // a take-back brings it back into both
  EXPECT_EQ(filled.list->signature, 1220400 - 2 * 3051 + 2500);
  EXPECT_EQ(filled.order(), std::vector<int>{6});
  EXPECT_EQ(filled.fault(), "");
}

TEST(CandidateList, SignatureWrapsAroundInUnsignedArithmetic) {
  // 400 cells of WIN_SCORE sum to 4000000400, beyond the signed 32-bit range.
  FilledList filled(20, 20, 1);
  for (int k = 0; k < 400; ++k) filled.set(k, WIN_SCORE);
  EXPECT_EQ(filled.list->signature, static_cast<int32_t>(4000000400u));
  EXPECT_EQ(filled.fault(), "");
}

TEST(CandidateList, RingWrapsAroundTheEndOfItsSlots) {
  // Repeated front insertions: each new best goes in front of all.
  FilledList filled(20, 20, 3);
  for (int k = 0; k < 300; ++k) filled.set(k, 10 + k);
  EXPECT_EQ(filled.fault(), "");
  std::vector<int> order = filled.order();
  for (int r = 0; r < 300; ++r) EXPECT_EQ(order[r], 299 - r);
  // Moves and removals across the wrap.
  filled.set(0, 1000);
  filled.set(299, 11);
  filled.set(150, OCCUPIED_SCORE);
  filled.set(10, OCCUPIED_SCORE);
  EXPECT_EQ(filled.fault(), "");
  order = filled.order();
  EXPECT_EQ(order.front(), 0);
  EXPECT_EQ(order[order.size() - 2], 299);  // 11 sits in front of the 11 of cell 1
  EXPECT_EQ(order.back(), 1);
}

// A full ring (320 candidates on a board of more than 320 cells): a new cell enters only when
// it beats the last candidate, which then leaves the ring; the decision of front or back
// insertion is taken on the full ring. Cells outside the ring keep their score and signature.
TEST(CandidateList, FullRingDropsItsLastCandidate) {
  FilledList filled(20, 20, 3);
  // Ranks 0..159 score 100, ranks 160..319 score 50.
  for (int k = 0; k < 160; ++k) filled.set(k, 100);
  for (int k = 160; k < 320; ++k) filled.set(k, 50);
  ASSERT_EQ(filled.list->ring_count, RING_SIZE);
  ASSERT_EQ(filled.fault(), "");
  const int32_t signature = filled.list->signature;

  // Not better than the last candidate: stays outside, but its score counts.
  filled.set(350, 50);
  EXPECT_FALSE(filled.candidate(350));
  EXPECT_EQ(filled.list->ring_count, RING_SIZE);
  EXPECT_EQ(filled.list->signature, signature - 3 + 50);
  EXPECT_EQ(filled.list->scores[board_index(cell_x(350), cell_y(350))], 50);
  EXPECT_EQ(filled.fault(), "");

  // 100 beats the last 50; the middle of the full ring (rank 160, 50) is lower, so it goes
  // in front of the other 100s. Cell 319, the last, leaves.
  filled.set(351, 100);
  std::vector<int> order = filled.order();
  ASSERT_EQ(order.size(), 320u);
  EXPECT_EQ(order.front(), 351);
  EXPECT_EQ(order.back(), 318);
  EXPECT_FALSE(filled.candidate(319));
  EXPECT_EQ(filled.list->signature, signature - 3 + 50 - 3 + 100);
  EXPECT_EQ(filled.fault(), "");

  // 75 goes behind the 100s (back insertion through the middle); cell 318 leaves.
  filled.set(352, 75);
  order = filled.order();
  EXPECT_EQ(order[161], 352);
  EXPECT_EQ(order.back(), 317);
  EXPECT_FALSE(filled.candidate(318));

  // Cells left outside are ordinary non-candidates: a later score re-enters them when it beats
  // the last candidate, and OCCUPIED_SCORE only takes them out of the signature.
  const int32_t before = filled.list->signature;
  filled.set(319, 60);
  EXPECT_TRUE(filled.candidate(319));
  EXPECT_FALSE(filled.candidate(317));
  EXPECT_EQ(filled.list->signature, before - 50 + 60);
  filled.set(350, OCCUPIED_SCORE);
  EXPECT_EQ(filled.list->signature, before - 50 + 60 - 50);
  EXPECT_EQ(filled.list->ring_count, RING_SIZE);
  EXPECT_EQ(filled.fault(), "");

  // Removing a candidate frees a slot: the next new cell enters without displacing anyone.
  filled.set(0, OCCUPIED_SCORE);
  filled.set(318, 1);
  EXPECT_EQ(filled.list->ring_count, RING_SIZE);
  EXPECT_EQ(filled.order().back(), 318);
  EXPECT_EQ(filled.fault(), "");
}

}  // namespace
