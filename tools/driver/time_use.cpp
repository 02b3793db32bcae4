/*
 * Gathers how long a side took for its answers over many games and turns that into figures and a
 * line of text. Games are added one by one to a TimeUse, partial TimeUses can be merged, and the
 * summary is computed from the raw lists only at the end, which is why a median over merged runs
 * is exact.
 */
#include "driver/time_use.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

void add_time_use(TimeUse& use, const SelfPlayGame& game, int colour, const MatchClock* clock,
                  long limit_ms) {
  for (const long ms : game.answer_ms[colour]) {
    use.answer_ms.push_back(ms);
    use.over_limit += ms > limit_ms;
  }
  // The test on match_ms keeps the division from a zero clock. An overstepped clock is negative
  // and counts as 0; 45000 ms left of 180000 gives 0.25.
  if (clock != nullptr && clock->match_ms > 0) {
    const long left = std::max(game.time_left_ms[colour], 0L);
    use.share_left.push_back(static_cast<double>(left) / static_cast<double>(clock->match_ms));
  }
  use.lost_on_time += game.lost_on_time == colour;
}

// The object added must not be the target itself, as a vector cannot insert its own range.
void add_time_use(TimeUse& use, const TimeUse& more) {
  use.answer_ms.insert(use.answer_ms.end(), more.answer_ms.begin(), more.answer_ms.end());
  use.share_left.insert(use.share_left.end(), more.share_left.begin(), more.share_left.end());
  use.lost_on_time += more.lost_on_time;
  use.over_limit += more.over_limit;
}

TimeUseSummary summarize_time_use(const TimeUse& use) {
  TimeUseSummary summary;
  summary.moves = static_cast<int>(use.answer_ms.size());
  summary.lost_on_time = use.lost_on_time;
  summary.over_limit = use.over_limit;
  if (!use.answer_ms.empty()) {
    // Sorts a copy, leaving the answers in use in the order they were played.
    std::vector<long> sorted = use.answer_ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    summary.mean_ms = static_cast<double>(std::accumulate(sorted.begin(), sorted.end(), 0L)) /
                      static_cast<double>(n);
    // Dividing by 2.0 keeps the half: answers of 10 and 15 ms have the median 12.5.
    summary.median_ms =
        n % 2 == 1 ? static_cast<double>(sorted[n / 2]) : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    summary.longest_ms = sorted.back();
  }
  if (!use.share_left.empty()) {
    summary.mean_share_left = std::accumulate(use.share_left.begin(), use.share_left.end(), 0.0) /
                              static_cast<double>(use.share_left.size());
    summary.lowest_share_left = *std::min_element(use.share_left.begin(), use.share_left.end());
  }
  return summary;
}

std::string time_use_line(const std::string& name, const TimeUseSummary& summary, long limit_ms) {
  char text[256];
  std::snprintf(
      text, sizeof text,
      "time of %s: %d moves, mean %.0f ms, median %.0f ms, longest %ld ms, %d over %ld ms",
      name.c_str(), summary.moves, summary.mean_ms, summary.median_ms, summary.longest_ms,
      summary.over_limit, limit_ms);
  std::string line = text;
  // A share below 0 is the summary's mark for no game clock, and the clock part is then left out.
  if (summary.mean_share_left >= 0) {
    std::snprintf(text, sizeof text, "; clock left at the end: mean %.1f%%, lowest %.1f%%",
                  100.0 * summary.mean_share_left, 100.0 * summary.lowest_share_left);
    line += text;
  }
  std::snprintf(text, sizeof text, "; lost on time %d", summary.lost_on_time);
  return line + text;
}
