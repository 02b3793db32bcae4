// The analysis's candidate list as the thinking output's blocks come in.
#include "candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace board {
namespace {

void feed(const std::vector<std::string>& lines, CandidateReading& reading,
          std::vector<Candidate>& candidates) {
  for (const std::string& line : lines) {
    read_candidate_line(read_engine_line(line, Reading::LENIENT), reading, candidates);
  }
}

std::vector<std::string> block(int rank, int count, const std::string& move, const char* winrate,
                               int visits) {
  return {"INFO PV " + std::to_string(rank),      "INFO NUMPV " + std::to_string(count),
          "INFO NODES " + std::to_string(visits), "INFO TOTALNODES 9999",
          std::string("INFO WINRATE ") + winrate, "INFO EVAL 12",
          "INFO BESTLINE " + move + " 14,14",     "INFO PV DONE"};
}

TEST(Candidates, EachBlockTakesItsPlaceAndANewReportReplacesTheOld) {
  CandidateReading reading;
  std::vector<Candidate> candidates;
  feed({"MESSAGE REALTIME BEST 7,7"}, reading, candidates);
  for (int rank = 1; rank <= 3; ++rank) {
    feed(block(rank, 3, std::to_string(rank) + ",1", "0.6", 100 * rank), reading, candidates);
  }
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[2].move, (Cell{3, 1}));
  EXPECT_EQ(candidates[2].visits, 300);
  EXPECT_EQ(candidates[2].line, (std::vector<Cell>{{3, 1}, {14, 14}}));
  EXPECT_DOUBLE_EQ(candidates[0].winrate.value_or(0), 0.6);
  EXPECT_EQ(candidates[0].eval, "12");

  // The next report, numbered from 0 and shorter: the list does not shrink while the first block
  // comes in, and holds the new report once its count is known.
  std::vector<std::string> half = block(0, 2, "9,9", "0.7", 50);
  half.pop_back();
  feed(half, reading, candidates);
  EXPECT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].move, (Cell{1, 1})) << "an open block changes nothing";
  feed({"INFO PV DONE"}, reading, candidates);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].move, (Cell{9, 9}));
  EXPECT_EQ(candidates[1].move, (Cell{2, 1})) << "the old second until the new one is done";
  feed(block(1, 2, "8,8", "bad", 40), reading, candidates);
  EXPECT_EQ(candidates[1].move, (Cell{8, 8}));
  EXPECT_FALSE(candidates[1].winrate) << "an unreadable win rate stays unknown";
}

}  // namespace
}  // namespace board
