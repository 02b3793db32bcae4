// The time-use summary of the match tools (their driver is POSIX): its arithmetic on hand-made
// games.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "driver/time_use.h"

namespace {

// A game in which the side of `colour` answered in the given times and ended with left_ms on its
// clock.
SelfPlayGame game_of(int colour, std::vector<long> answers, long left_ms, bool lost_on_time) {
  SelfPlayGame game;
  game.answer_ms[colour] = std::move(answers);
  game.answer_ms[1 - colour] = {99999};  // the other side's, never counted
  game.time_left_ms[colour] = left_ms;
  game.time_left_ms[1 - colour] = 0;
  game.lost_on_time = lost_on_time ? colour : -1;
  return game;
}

struct TimeUseCase {
  const char* name;
  std::vector<SelfPlayGame> games;  // the side counted is white in the second game
  bool clocked;
  double mean_ms, median_ms;
  long longest_ms;
  int over_limit;
  double mean_share, lowest_share;
  int lost_on_time;
};

TEST(TimeUse, SummaryOfAnswersAndClocks) {
  // A game clock of 1000 ms; answers over 300 ms are counted.
  const MatchClock clock{500, 1000};
  const std::vector<TimeUseCase> cases = {
      {"odd count", {game_of(0, {10, 30, 20}, 400, false)}, true, 20, 20, 30, 0, 0.4, 0.4, 0},
      {"even count over two games, both colours",
       {game_of(0, {100, 200}, 500, false), game_of(1, {4000, 300}, 100, false)},
       true,
       1150,
       250,
       4000,
       1,
       0.3,
       0.1,
       0},
      {"an overstepped clock leaves nothing",
       {game_of(0, {900, 301}, 200, false), game_of(1, {50}, -50, true)},
       true,
       417,
       301,
       900,
       2,
       0.1,
       0.0,
       1},
      {"no clock", {game_of(0, {7, 5}, 0, false)}, false, 6, 6, 7, 0, -1, -1, 0},
      {"no answer", {game_of(0, {}, 1000, false)}, true, 0, 0, 0, 0, 1.0, 1.0, 0},
  };
  for (const TimeUseCase& c : cases) {
    SCOPED_TRACE(c.name);
    TimeUse use;
    for (size_t i = 0; i < c.games.size(); ++i) {
      // Each game through a use of its own, then merged, as a match gathers them.
      TimeUse one;
      add_time_use(one, c.games[i], static_cast<int>(i % 2), c.clocked ? &clock : nullptr, 300);
      add_time_use(use, one);
    }
    const TimeUseSummary summary = summarize_time_use(use);
    EXPECT_EQ(summary.moves, static_cast<int>(use.answer_ms.size()));
    EXPECT_NEAR(summary.mean_ms, c.mean_ms, 0.5);
    EXPECT_DOUBLE_EQ(summary.median_ms, c.median_ms);
    EXPECT_EQ(summary.longest_ms, c.longest_ms);
    EXPECT_EQ(summary.over_limit, c.over_limit);
    EXPECT_NEAR(summary.mean_share_left, c.mean_share, 1e-9);
    EXPECT_NEAR(summary.lowest_share_left, c.lowest_share, 1e-9);
    EXPECT_EQ(summary.lost_on_time, c.lost_on_time);
  }
}

TEST(TimeUse, LineShowsTheSharesOnlyUnderAClock) {
  TimeUse use;
  const MatchClock clock{500, 1000};
  add_time_use(use, game_of(0, {100, 200}, 250, false), 0, &clock, 300);
  EXPECT_EQ(time_use_line("the solver side", summarize_time_use(use), 300),
            "time of the solver side: 2 moves, mean 150 ms, median 150 ms, longest 200 ms, 0 over "
            "300 ms; clock left at the end: mean 25.0%, lowest 25.0%; lost on time 0");
  TimeUse unclocked;
  add_time_use(unclocked, game_of(1, {40}, 0, false), 1, nullptr, 300);
  EXPECT_EQ(time_use_line("white", summarize_time_use(unclocked), 300),
            "time of white: 1 moves, mean 40 ms, median 40 ms, longest 40 ms, 0 over 300 ms; lost "
            "on time 0");
}

}  // namespace
