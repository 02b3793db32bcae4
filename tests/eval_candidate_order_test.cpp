// The candidate order against the naive model, compared after every single score change.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "candidate_model.h"
#include "eval/candidates.h"

namespace {

std::vector<int> list_order(const CandidateList& list) {
  std::vector<int16_t> cells(MAX_CELLS);
  cells.resize(candidate_order(list, cells.data()));
  return std::vector<int>(cells.begin(), cells.end());
}

// The expansion's read: a prefix of the order, long enough to hold every candidate that passes
// the ratio test (or limit of them).
std::string check_leading(const CandidateList& list, const std::vector<int>& order,
                          const CandidateModel& model) {
  const double ratios[] = {0.0, static_cast<double>(0.3f), static_cast<double>(0.7f), 1.0};
  const int limits[] = {1, 10, 26, 35};
  for (double ratio : ratios) {
    for (int limit : limits) {
      int16_t indices[MAX_CELLS];
      const int taken = leading_candidates(list, ratio, limit, indices);
      int passing = order.empty() ? 0 : 1;
      auto score_of = [&](int k) { return model.scores[board_index(cell_x(k), cell_y(k))]; };
      while (passing < static_cast<int>(order.size()) &&
             static_cast<double>(score_of(order[passing])) / score_of(order[0]) > ratio)
        ++passing;
      const std::string where =
          "leading_candidates(" + std::to_string(ratio) + ", " + std::to_string(limit) + ")";
      if (taken > limit || taken < std::min(limit, passing))
        return where + " took " + std::to_string(taken) + " of " + std::to_string(passing);
      for (int r = 0; r < taken; ++r) {
        if (cell_number(indices[r] / MAX_SIDE, indices[r] % MAX_SIDE) != order[r])
          return where + " differs at rank " + std::to_string(r);
      }
    }
  }
  return "";
}

std::string compare(const CandidateList& list, const CandidateModel& model, bool with_reads) {
  const std::vector<int>& order = model.order;
  if (list_order(list) != order) return "order differs from the model";
  if (list.ring_count != static_cast<int>(order.size())) return "ring_count differs";
  if (list.signature != static_cast<int32_t>(model.signature)) return "signature differs";
  for (int x = 0; x < test_geometry.width; ++x)
    for (int y = 0; y < test_geometry.height; ++y)
      if (list.scores[board_index(x, y)] != model.scores[board_index(x, y)]) return "scores differ";
  if (best_candidate(list) != (order.empty() ? -1 : order[0])) return "best candidate differs";
  if (!order.empty() && cell_at_rank(list, static_cast<int>(order.size()) - 1) != order.back())
    return "last rank differs";
  return with_reads ? check_leading(list, order, model) : "";
}

// A score for a random change: few distinct values, so that ties are common, some that share
// a band (16 to 19, 5963 and 5964), occasionally a big or a non-positive one, and sometimes an
// occupied cell. A narrow spread keeps almost every score within one band.
int32_t random_score(uint32_t spread) {
  static const int32_t common[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 213, 5963, 5964, 4096, 4095};
  const uint32_t roll = next_random(100);
  if (roll < 12) return OCCUPIED_SCORE;
  if (spread <= 4) return 16 + static_cast<int32_t>(next_random(spread));
  if (roll < 40) return common[next_random(sizeof common / sizeof *common)];
  if (roll < 43) return WIN_SCORE;
  if (roll < 45) return -static_cast<int32_t>(next_random(1000));
  if (roll < 46) return static_cast<int32_t>(next_random(2000000000));
  return 1 + static_cast<int32_t>(next_random(spread));
}

struct Trial {
  std::unique_ptr<CandidateList> list = std::make_unique<CandidateList>();
  CandidateModel model;

  // Initial fill of every cell, then the signature as the evaluation computes it.
  void fill(int width, int height) {
    test_geometry = make_geometry(width, height);
    init_candidate_list(*list, test_geometry);
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        const int32_t s = 1 + static_cast<int32_t>(next_random(3000));
        set_cell_score(*list, make_move_code(x, y), s);
        model.fill(x, y, s);
      }
    }
    list->signature = static_cast<int32_t>(model.signature);
  }
  void set(int x, int y, int32_t s) {
    set_cell_score(*list, make_move_code(x, y), s);
    model.set(x, y, s);
  }
};

TEST(CandidateOrderOracle, EveryChangeMatchesTheModel) {
  int calls = 0, full_ring_drops = 0, copies = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    seed_random(seed);
    // Every fourth trial is a large board where the ring fills up.
    const bool large = seed % 4 == 0;
    const int width = large ? 18 + static_cast<int>(next_random(3)) : 5 + next_random(16);
    const int height = large ? 18 + static_cast<int>(next_random(3)) : 5 + next_random(16);
    // Narrow spreads make ties, and tie groups that end right at the middle rank.
    const uint32_t spreads[] = {4, 20, 100000};
    const uint32_t spread = spreads[seed % 3];
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(width) + "x" +
                 std::to_string(height));
    auto trial = std::make_unique<Trial>();
    trial->fill(width, height);
    ASSERT_EQ(compare(*trial->list, trial->model, true), "");
    const int steps = large ? 4000 : 1500;
    for (int step = 0; step < steps; ++step) {
      const int x = static_cast<int>(next_random(width));
      const int y = static_cast<int>(next_random(height));
      // Large boards occupy rarely, so that most cells become candidates.
      int32_t s = random_score(spread);
      if (large && s == OCCUPIED_SCORE && next_random(4) != 0) s = 1 + next_random(spread);
      trial->set(x, y, s);
      ++calls;
      ASSERT_EQ(compare(*trial->list, trial->model, step % 16 == 0), "")
          << "step " << step << ": (" << x << "," << y << ") to " << s;
      if (next_random(500) == 0) {
        // A copy carries on where the original stopped, as a child position does.
        auto copy = std::make_unique<Trial>();
        *copy->list = *trial->list;
        copy->model = trial->model;
        trial = std::move(copy);
        ++copies;
      }
    }
    full_ring_drops += trial->model.dropped;
  }
  EXPECT_GT(full_ring_drops, 1000);
  EXPECT_GT(copies, 20);
  std::printf("%d changes, %d full-ring drops, %d copies\n", calls, full_ring_drops, copies);
}

// Far more changes than the key range holds: the keys are renumbered many times over and the
// order must not notice.
TEST(CandidateOrderOracle, LongHistoriesKeepTheOrder) {
  seed_random(99);
  Trial trial;
  trial.fill(6, 5);
  int renumbered = 0;
  for (int step = 0; step < 300000; ++step) {
    const int32_t next_key = trial.list->next_key;
    const uint32_t roll = next_random(10);
    // Mostly moves between few scores, so that keys run out from both ends.
    const int32_t s = roll == 0 ? OCCUPIED_SCORE : 1 + static_cast<int32_t>(next_random(6));
    trial.set(static_cast<int>(next_random(6)), static_cast<int>(next_random(5)), s);
    renumbered += trial.list->next_key < next_key;
    ASSERT_EQ(compare(*trial.list, trial.model, step % 64 == 0), "") << "step " << step;
  }
  EXPECT_GT(renumbered, 2);
  std::printf("keys renumbered %d times\n", renumbered);
}

}  // namespace
