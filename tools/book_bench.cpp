// Google Benchmark timings of book_lookup on the built-in book: keys that the book holds and keys
// that it lacks, in its largest row and across all rows, next to a scan of the whole row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "book/book.h"
#include "book/stored_pick.h"
#include "types.h"

namespace {

struct Probe {
  int32_t signature;
  int row;
};

int largest_row() {
  int largest = 0;
  for (int row = 0; row < BOOK_ROWS; row++) {
    if (book_counts[row] > book_counts[largest]) largest = row;
  }
  return largest;
}

// 4096 probes drawn with the engine's generator: keys of the book, or those keys plus one
// (which the book holds only by chance), from one row or from every row by its size.
std::vector<Probe> probes(bool held, bool one_row) {
  book_init();
  seed_random(12345);
  const int row = largest_row();
  long total = 0;
  for (int r = 0; r < BOOK_ROWS; r++) total += book_counts[r];
  std::vector<Probe> result;
  while (result.size() < 4096) {
    int r = row;
    int32_t e = static_cast<int32_t>(next_random(book_counts[row]));
    if (!one_row) {
      long pick = static_cast<long>(next_random(static_cast<uint32_t>(total)));
      for (r = 0; pick >= book_counts[r]; r++) pick -= book_counts[r];
      e = static_cast<int32_t>(pick);
    }
    result.push_back({book_keys[r][e] + (held ? 0 : 1), r});
  }
  return result;
}

// The lookup without the bisection: every entry of the row compared.
StoredMoves scan_whole_row(int32_t signature, int row) {
  StoredMoves stored;
  for (int32_t e = 0; e < book_counts[row] && stored.count < MAX_STORED_MOVES; e++) {
    if (book_keys[row][e] == signature) stored.scores[stored.count++] = book_values[row][e];
  }
  return stored;
}

template <StoredMoves (*LOOKUP)(int32_t, int)>
void run(benchmark::State& state, bool held, bool one_row) {
  const std::vector<Probe> list = probes(held, one_row);
  size_t i = 0;
  for (auto _ : state) {
    const Probe& p = list[i++ & 4095];
    benchmark::DoNotOptimize(LOOKUP(p.signature, p.row).count);
  }
  state.counters["row_entries"] = one_row ? book_counts[largest_row()] : 0;
}

void BM_LookupLargestRowHeld(benchmark::State& state) {
  run<book_lookup>(state, true, true);
}
void BM_LookupLargestRowMissing(benchmark::State& state) {
  run<book_lookup>(state, false, true);
}
void BM_LookupAnyRowHeld(benchmark::State& state) {
  run<book_lookup>(state, true, false);
}
void BM_ScanLargestRowHeld(benchmark::State& state) {
  run<scan_whole_row>(state, true, true);
}
void BM_ScanLargestRowMissing(benchmark::State& state) {
  run<scan_whole_row>(state, false, true);
}

BENCHMARK(BM_LookupLargestRowHeld);
BENCHMARK(BM_LookupLargestRowMissing);
BENCHMARK(BM_LookupAnyRowHeld);
BENCHMARK(BM_ScanLargestRowHeld);
BENCHMARK(BM_ScanLargestRowMissing);

}  // namespace

BENCHMARK_MAIN();
