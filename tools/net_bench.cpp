// Speed of the pattern network on one core, in processor time: evaluations from scratch,
// incremental updates each followed by a value (a stone placed, valued, taken back), policy
// evaluations, and the memory of one state. Fixed positions from a seeded generator, so runs differ
// only in time.
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "net/net.h"
#include "types.h"

namespace {

struct Sample {
  int size;
  CellValue board[MAX_CELLS];
  std::vector<int> empty;  // board indices of the empty cells near the stones
};

// A position of `stones` stones around the centre, as games have them.
Sample make_sample(int size, int stones) {
  Sample sample{size, {}, {}};
  int placed = 0;
  while (placed < stones) {
    const int x = size / 2 - 5 + static_cast<int>(next_random(11));
    const int y = size / 2 - 5 + static_cast<int>(next_random(11));
    CellValue& cell = sample.board[board_index(x, y)];
    if (cell != EMPTY_CELL) continue;
    cell = placed++ % 2 == 0 ? OPPONENT_STONE : ENGINE_STONE;
  }
  for (int x = size / 2 - 6; x <= size / 2 + 6; ++x) {
    for (int y = size / 2 - 6; y <= size / 2 + 6; ++y) {
      if (sample.board[board_index(x, y)] == EMPTY_CELL) sample.empty.push_back(board_index(x, y));
    }
  }
  return sample;
}

// Processor time of this process: on a machine shared with other work the wall clock would
// measure the others too.
double cpu_seconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double seconds_since(double start) {
  return cpu_seconds() - start;
}

volatile float sink;

void measure(int size) {
  seed_random(2024);
  std::vector<Sample> samples;
  for (int i = 0; i < 16; ++i) samples.push_back(make_sample(size, 12 + 2 * i));
  auto state = std::make_unique<NetState>();

  // From scratch: a refresh and a value.
  int64_t scratch = 0;
  double start = cpu_seconds();
  while (seconds_since(start) < 1.0) {
    for (const Sample& sample : samples) {
      net_refresh(*state, sample.board, size, size);
      sink = net_value(*state, ENGINE_STONE).win;
      ++scratch;
    }
  }
  const double scratch_rate = scratch / seconds_since(start);

  // Incremental: place a stone, value the position, take it back (two updates, one value).
  int64_t updates = 0;
  start = cpu_seconds();
  while (seconds_since(start) < 1.0) {
    for (Sample& sample : samples) {
      net_refresh(*state, sample.board, size, size);
      for (const int cell : sample.empty) {
        const int x = cell / MAX_SIDE, y = cell % MAX_SIDE;
        net_place(*state, sample.board, x, y, ENGINE_STONE);
        sink = net_value(*state, OPPONENT_STONE).win;
        net_remove(*state, sample.board, x, y, ENGINE_STONE);
        updates += 2;
      }
    }
  }
  const double update_rate = updates / seconds_since(start);

  // Policy over every empty cell.
  int64_t policies = 0;
  float logits[MAX_CELLS];
  start = cpu_seconds();
  while (seconds_since(start) < 1.0) {
    for (const Sample& sample : samples) {
      net_refresh(*state, sample.board, size, size);
      for (int i = 0; i < 8; ++i) {
        net_policy(*state, sample.board, ENGINE_STONE, logits);
        sink = logits[sample.empty[0]];
        ++policies;
      }
    }
  }
  const double policy_rate = policies / seconds_since(start);

  std::printf(
      "%dx%d: from scratch %.0f evaluations/s; incremental %.0f updates/s, each with a value; "
      "policy %.0f evaluations/s (every empty cell)\n",
      size, size, scratch_rate, update_rate, policy_rate);
}

}  // namespace

int main() {
  const NetWeights& weights = net_weights();
  if (!weights.loaded) {
    std::printf("the built-in network weights did not load\n");
    return 1;
  }
  std::printf(
      "pattern network: %d codebook entries x %d features; one state %zu bytes, the "
      "weights in memory %zu bytes, and a key table of %zu bytes that every set shares\n",
      weights.entries, NET_FEATURES, sizeof(NetState), sizeof(NetWeights),
      sizeof(uint16_t) * NET_RAW_KEYS);
  measure(20);
  measure(15);
  return 0;
}
