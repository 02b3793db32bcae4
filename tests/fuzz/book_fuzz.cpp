// A replaced book image: loaded as the built-in one is, then every key of every row looked up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    for (int32_t e = 0; e < count; ++e) {
      const int32_t key = book_keys[row][e];
      // A key of the row is found, and every value found is one that the row pairs with it.
      const StoredMoves stored = book_lookup(key, row);
      require(stored.count >= 1 && stored.count <= MAX_STORED_MOVES);
      for (int i = 0; i < stored.count; ++i) {
        bool paired = false;
        for (int32_t f = 0; f < count && !paired; ++f) {
          paired = book_keys[row][f] == key && book_values[row][f] == stored.scores[i];
        }
        require(paired);
      }
    }
  }
  require(book_lookup(0, -1).count == 0 && book_lookup(0, BOOK_ROWS).count == 0);
  return 0;
}
