#include "book/book.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <numeric>
#include <set>
#include <string>
#include <utility>

#include "book/binary_io.h"
#include "book/learning.h"
#include "book/stored_pick.h"

// The embedded words are used in place, which needs the file's byte order.
static_assert(std::endian::native == std::endian::little);

extern "C" const int32_t lorvix_book_data[];
extern "C" const uint64_t lorvix_book_size;

int32_t book_counts[BOOK_ROWS];
const int32_t* book_keys[BOOK_ROWS];
const int32_t* book_values[BOOK_ROWS];

void book_load(const int32_t* words, size_t word_count) {
  size_t at = 0;
  bool intact = true;
  for (int row = 0; row < BOOK_ROWS; row++) {
    book_counts[row] = 0;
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
    at += 2 * static_cast<size_t>(count);
  }
}

void book_init() {
  book_load(lorvix_book_data, static_cast<size_t>(lorvix_book_size / 4));
}

int book_lookup(int32_t signature, int row) {
  if (row < 0 || row >= BOOK_ROWS) return 0;
  const int32_t count = book_counts[row];
  int found = 0;
  for (int32_t e = 0; e < count && found < MAX_STORED_MOVES; e++) {
    if (book_keys[row][e] == signature) stored_move_scores[found++] = book_values[row][e];
  }
  return found;
}

std::vector<int32_t> build_book(const std::filesystem::path& folder) {
  std::vector<int32_t> words;
  for (int row = 0; row < BOOK_ROWS; row++) {
    LearningEntries entries;
    read_learning_file((folder / learning_file_name(row)).string(), entries);
    const std::vector<int32_t>& keys = entries.signatures;
    const std::vector<int32_t>& values = entries.move_scores;
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a] > keys[b]; });
    std::set<std::pair<int32_t, int32_t>> seen;
    std::vector<size_t> kept;
    for (size_t e : order) {
      if (seen.insert({keys[e], values[e]}).second) kept.push_back(e);
    }
    words.push_back(static_cast<int32_t>(kept.size()));
    for (size_t e : kept) words.push_back(keys[e]);
    for (size_t e : kept) words.push_back(values[e]);
  }
  return words;
}

bool write_book_file(const std::filesystem::path& path, const std::vector<int32_t>& words) {
  std::vector<unsigned char> bytes;
  bytes.reserve(4 * words.size());
  for (int32_t word : words) append_le32(bytes, word);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  return static_cast<bool>(file);
}
