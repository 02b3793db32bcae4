#include "book/book.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "book/stored_pick.h"

// The embedded words are used in place, which needs the file's byte order.
static_assert(std::endian::native == std::endian::little);

extern "C" const int32_t lorvix_book_data[];
extern "C" const uint64_t lorvix_book_size;

int32_t book_counts[BOOK_ROWS];
const int32_t* book_keys[BOOK_ROWS];
const int32_t* book_values[BOOK_ROWS];

namespace {
// Rows whose keys are non-increasing, as every built book's are, are searched by bisection; any
// other row is scanned whole, so a lookup finds the same values in the same order either way.
bool row_keys_sorted[BOOK_ROWS];
}  // namespace

void book_load(const int32_t* words, size_t word_count) {
  size_t at = 0;
  bool intact = true;
  for (int row = 0; row < BOOK_ROWS; row++) {
    book_counts[row] = 0;
    row_keys_sorted[row] = false;
    book_keys[row] = nullptr;
    book_values[row] = nullptr;
    if (!intact || at >= word_count) {
      intact = false;
      continue;
    }
    const int32_t count = words[at++];
    if (count < 0 || static_cast<uint64_t>(count) * 2 > word_count - at) {
      intact = false;
      continue;
    }
    if (count == 0) continue;
    book_counts[row] = count;
    book_keys[row] = words + at;
    book_values[row] = words + at + count;
    row_keys_sorted[row] = std::is_sorted(words + at, words + at + count, std::greater<int32_t>());
    at += 2 * static_cast<size_t>(count);
  }
}

void book_init() {
  book_load(lorvix_book_data, static_cast<size_t>(lorvix_book_size / 4));
}

StoredMoves book_lookup(int32_t signature, int row) {
  StoredMoves stored;
  if (row < 0 || row >= BOOK_ROWS) return stored;
  const int32_t count = book_counts[row];
  const int32_t* keys = book_keys[row];
  int32_t e = 0;
  if (row_keys_sorted[row]) {
    e = static_cast<int32_t>(
        std::lower_bound(keys, keys + count, signature, std::greater<int32_t>()) - keys);
  }
  for (; e < count && stored.count < MAX_STORED_MOVES; e++) {
    if (keys[e] == signature) {
      stored.scores[stored.count++] = book_values[row][e];
    } else if (row_keys_sorted[row] && keys[e] < signature) {
      break;
    }
  }
  return stored;
}
