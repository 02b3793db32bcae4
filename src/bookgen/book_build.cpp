/*
 * Turns a folder of learning files, or lists of seed and played pairs, into the words that
 * book_load reads: for each row a count, the keys and the values. Both builders keep the keys of a
 * row non-increasing, which lets book_lookup bisect it, and both drop repeated pairs while the
 * order inside a key carries the preference. Rows without pairs still get their count of 0, since
 * a row's start follows only from the rows before it.
 */
#include "bookgen/book_build.h"

#include <algorithm>
#include <fstream>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "book/binary_io.h"
#include "book/book.h"
#include "book/learning.h"
#include "book/stored_pick.h"

std::vector<int32_t> build_book(const std::filesystem::path& folder) {
  std::vector<int32_t> words;
  for (int row = 0; row < BOOK_ROWS; row++) {
    LearningEntries entries;
    // A file that cannot be read leaves the entries empty, so its row becomes a lone 0.
    read_learning_file((folder / learning_file_name(row)).string(), entries);
    const std::vector<int32_t>& keys = entries.signatures;
    const std::vector<int32_t>& values = entries.move_scores;
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so the values of one key keep their file order, and of a repeated pair the first
    // survives below.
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

namespace {

// One distinct played pair with how often and how early it occurred.
struct TalliedPair {
  int32_t row;
  int32_t key;
  int32_t value;
  int32_t count;
  size_t first_seen;  // index of its first occurrence among the played pairs
};

bool valid_row(int32_t row) {
  return row >= 1 && row < BOOK_ROWS;
}

// Before: earlier row, then greater key; within one key the order of preference.
bool book_order(const TalliedPair& a, const TalliedPair& b) {
  if (a.row != b.row) return a.row < b.row;
  if (a.key != b.key) return a.key > b.key;
  if (a.count != b.count) return a.count > b.count;
  return a.first_seen < b.first_seen;
}

// The first sort puts equal pairs side by side, earliest first, so the one kept holds the right
// first_seen. For one key, played values 5, 7, 7 become 7 with count 2, then 5 with count 1.
std::vector<TalliedPair> tally_pairs(const std::vector<BookPair>& played) {
  std::vector<TalliedPair> all;
  all.reserve(played.size());
  for (size_t i = 0; i < played.size(); i++) {
    const BookPair& p = played[i];
    if (valid_row(p.move_number)) all.push_back({p.move_number, p.signature, p.move_score, 1, i});
  }
  std::sort(all.begin(), all.end(), [](const TalliedPair& a, const TalliedPair& b) {
    if (a.row != b.row) return a.row < b.row;
    if (a.key != b.key) return a.key > b.key;
    if (a.value != b.value) return a.value < b.value;
    return a.first_seen < b.first_seen;
  });
  std::vector<TalliedPair> distinct;
  for (const TalliedPair& p : all) {
    if (!distinct.empty() && distinct.back().row == p.row && distinct.back().key == p.key &&
        distinct.back().value == p.value) {
      distinct.back().count++;
    } else {
      distinct.push_back(p);
    }
  }
  std::sort(distinct.begin(), distinct.end(), book_order);
  return distinct;
}

}  // namespace

std::vector<int32_t> build_book_from_pairs(const std::vector<BookPair>& seed,
                                           const std::vector<BookPair>& played, size_t max_pairs) {
  // Seed pairs as given, a repeated one dropped; they keep their order inside a key.
  std::vector<TalliedPair> seeded;
  std::set<std::pair<int32_t, int32_t>> seeded_keys;
  std::set<std::tuple<int32_t, int32_t, int32_t>> seeded_pairs;
  for (size_t i = 0; i < seed.size(); i++) {
    const BookPair& p = seed[i];
    if (!valid_row(p.move_number)) continue;
    if (!seeded_pairs.insert({p.move_number, p.signature, p.move_score}).second) continue;
    seeded.push_back({p.move_number, p.signature, p.move_score, 0, i});
    seeded_keys.insert({p.move_number, p.signature});
  }
  std::stable_sort(seeded.begin(), seeded.end(), [](const TalliedPair& a, const TalliedPair& b) {
    return a.row != b.row ? a.row < b.row : a.key > b.key;
  });

  // Played pairs of unseeded positions, at most MAX_STORED_MOVES values per key.
  std::vector<TalliedPair> kept;
  int values_of_key = 0;
  for (const TalliedPair& p : tally_pairs(played)) {
    // A seeded position belongs to the seed alone: even a different played value for it is
    // dropped.
    if (seeded_keys.count({p.row, p.key})) continue;
    const bool same_key = !kept.empty() && kept.back().row == p.row && kept.back().key == p.key;
    values_of_key = same_key ? values_of_key + 1 : 1;
    // A lookup returns no more values than this, and the most played come first, so the cap drops
    // the least preferred.
    if (values_of_key <= MAX_STORED_MOVES) kept.push_back(p);
  }
  // Whole rows from the lowest move number up, while they fit beside the seed.
  const size_t budget = max_pairs > seeded.size() ? max_pairs - seeded.size() : 0;
  if (kept.size() > budget) {
    size_t row_end = 0;
    // Ends before row_end reaches the end, because kept is larger than the budget. With rows of 3,
    // 4 and 2 pairs and a budget of 8, row_end goes to 3, then 7, and 9 is too many, so 7 pairs
    // stay.
    for (;;) {
      size_t next = row_end;
      while (next < kept.size() && kept[next].row == kept[row_end].row) next++;
      if (next > budget) break;
      row_end = next;
    }
    kept.resize(row_end);
  }

  std::vector<TalliedPair> pairs = seeded;
  pairs.insert(pairs.end(), kept.begin(), kept.end());
  // Seeded and played pairs share no key, so a stable merge by row and key leaves both inner
  // orders intact.
  std::stable_sort(pairs.begin(), pairs.end(), [](const TalliedPair& a, const TalliedPair& b) {
    return a.row != b.row ? a.row < b.row : a.key > b.key;
  });
  std::vector<int32_t> words;
  size_t at = 0;
  for (int row = 0; row < BOOK_ROWS; row++) {
    size_t end = at;
    while (end < pairs.size() && pairs[end].row == row) end++;
    words.push_back(static_cast<int32_t>(end - at));
    for (size_t e = at; e < end; e++) words.push_back(pairs[e].key);
    for (size_t e = at; e < end; e++) words.push_back(pairs[e].value);
    at = end;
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
  // Closed before the test, so that a failed flush also gives false.
  file.close();
  return static_cast<bool>(file);
}
