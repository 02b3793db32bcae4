// The analysis's candidate moves, read from the thinking output block by block: YXNBEST reports
// one block ("INFO PV i" ... "INFO PV DONE") for each of its best moves, best first, and again at
// every report while it thinks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "manager/engine_output.h"
#include "rules.h"

namespace board {

struct Candidate {
  Cell move;
  std::optional<double> winrate;  // 0 to 1, for the side that thinks
  std::string eval;
  std::optional<long long> visits;  // the search's iterations through this move
  std::vector<Cell> line;           // the move, then the expected replies
};

// The block being read and where it goes in the list.
struct CandidateReading {
  PvBlock block;
  ThinkingReport values;
  std::optional<long long> visits;
  long long last_rank = -1;  // the previous block's number; a lower or equal one begins a report
  std::size_t position = 0;  // this block's place in the list
  std::optional<long long> count;  // NUMPV of the report
};

// Feeds one thinking line. A finished block replaces its place in the list, so that the list
// holds the latest report without shrinking while a new one comes in; NUMPV cuts it to size.
void read_candidate_line(const EngineLine& line, CandidateReading& reading,
                         std::vector<Candidate>& candidates);

}  // namespace board
