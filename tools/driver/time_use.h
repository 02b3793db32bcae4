// How one side of a run spent its time: every answer, and what its game clock held at each end.
#pragma once

#include <string>
#include <vector>

#include "driver/selfplay_game.h"

// How long a tournament manager may take of a turn on its side: an answer later than the turn less
// this may reach it too late.
constexpr long MANAGER_LATENCY_MS = 200;

// A side's time over a run, gathered game by game, whichever colour it had in each.
struct TimeUse {
  std::vector<long> answer_ms;     // every answer, from the request to the move line
  std::vector<double> share_left;  // of the game clock at each game's end (0 when overstepped)
  int lost_on_time = 0;
  int over_limit = 0;  // answers that took longer than the limit they were counted against
};

// What a run's TimeUse comes to. Without any answer the times are 0; without a game clock the
// shares are -1.
struct TimeUseSummary {
  int moves = 0;
  double mean_ms = 0, median_ms = 0;
  long longest_ms = 0;
  double mean_share_left = -1, lowest_share_left = -1;
  int lost_on_time = 0, over_limit = 0;
};

// Adds what the side of `colour` spent in the game: its answers, each counted over limit_ms when
// longer, and, under a game clock, its share left at the end.
void add_time_use(TimeUse& use, const SelfPlayGame& game, int colour, const MatchClock* clock,
                  long limit_ms);
void add_time_use(TimeUse& use, const TimeUse& more);

// The median of an even count is the mean of the two middle answers.
TimeUseSummary summarize_time_use(const TimeUse& use);

// One line for a run's summary: "time of NAME: ...", the shares in per cent.
std::string time_use_line(const std::string& name, const TimeUseSummary& summary, long limit_ms);
