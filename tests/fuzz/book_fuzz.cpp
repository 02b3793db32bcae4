// A replaced book image: loaded as the built-in one is, then the keys of every row looked up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "book/book.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  book_load(words.data(), words.size());
  size_t used = 0;
  for (int row = 0; row < BOOK_ROWS; ++row) {
    const int32_t count = book_counts[row];
    require(count >= 0);
    if (count == 0) continue;
    used += 2 * static_cast<size_t>(count);
    require(used <= words.size());
    // The row's pairs, sorted, to tell whether a value found is paired with its key.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t e = 0; e < count; ++e) pairs.push_back({book_keys[row][e], book_values[row][e]});
    std::sort(pairs.begin(), pairs.end());
    // The first keys and the last: a lookup in an unsorted row scans it whole, and every key
    // of a long row would make each input slow.
    for (int32_t e = 0; e < count; e = e < 64 || e == count - 1 ? e + 1 : count - 1) {
      const int32_t key = book_keys[row][e];
      // A key of the row is found, and every value found is one that the row pairs with it.
      const StoredMoves stored = book_lookup(key, row);
      require(stored.count >= 1 && stored.count <= MAX_STORED_MOVES);
      for (int i = 0; i < stored.count; ++i) {
        require(std::binary_search(pairs.begin(), pairs.end(), std::pair{key, stored.scores[i]}));
      }
    }
  }
  require(book_lookup(0, -1).count == 0 && book_lookup(0, BOOK_ROWS).count == 0);
  return 0;
}
