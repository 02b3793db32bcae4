/*
 * Builds the candidate list from engine lines fed one by one in the order they came. The caller
 * keeps the reading between calls and clears it with the list for a new analysis: a PV number
 * picks the place, the lines after it fill the values, and the block's end stores them.
 */
#include "candidates.h"

#include <charconv>

namespace board {

namespace {

bool read_number(const std::string& text, long long& value) {
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && problem == std::errc() && end == text.data() + text.size();
}

}  // namespace

void read_candidate_line(const EngineLine& line, CandidateReading& reading,
                         std::vector<Candidate>& candidates) {
  if (line.kind != LineKind::INFO) return;
  long long number = 0;
  if (line.key == "PV" && read_number(line.text, number)) {
    // Numbers 0, 1, 2 fill places 0, 1, 2; the next 0 is not above 2, so it starts a new report at
    // place 0.
    if (number <= reading.last_rank) {
      reading.position = 0;
      reading.count.reset();
    } else if (reading.last_rank >= 0) {
      ++reading.position;
    }
    reading.last_rank = number;
    reading.block = {};
    reading.values = {};
    reading.visits.reset();
  } else if (line.key == "NUMPV" && read_number(line.text, number) && number >= 0) {
    reading.count = number;
  } else if (line.key == "NODES" && read_number(line.text, number)) {
    reading.visits = number;
  }
  bool was_open = reading.block.open;
  apply_thinking_line(line, reading.block, reading.values);
  // True just on the line that closes a block, so each is stored once.
  bool finished = was_open && !reading.block.open;
  if (!finished || reading.values.line.empty()) return;
  Candidate candidate{reading.values.line.front(), reading.values.winrate, reading.values.eval,
                      reading.visits, reading.values.line};
  if (candidates.size() <= reading.position) candidates.resize(reading.position + 1);
  candidates[reading.position] = candidate;
  if (reading.count && candidates.size() > static_cast<std::size_t>(*reading.count)) {
    candidates.resize(static_cast<std::size_t>(*reading.count));
  }
}

}  // namespace board
