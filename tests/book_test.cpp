/*
 * Checks the opening book from loading to lookup. A book is a run of 32-bit words: for each row a
 * count, then that many keys, then as many values; a lookup takes a signature and a row and
 * returns the values stored under that key, in row order. The tests feed book_load the embedded
 * data's counterpart on disk, damaged words and generated rows, and compare lookups with the words
 * themselves. The loaded book is global, so a test that loads its own words ends with book_init to
 * bring the built-in one back.
 */
#include "book/book.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "book/binary_io.h"
#include "book/stored_pick.h"
#include "types.h"

namespace {

namespace fs = std::filesystem;

// Copies the found values into a vector, so that one comparison covers their number, order and
// content.
std::vector<int32_t> lookup(int32_t signature, int row) {
  const StoredMoves stored = book_lookup(signature, row);
  return {stored.scores, stored.scores + stored.count};
}

TEST(Book, BuiltInRows) {
  book_init();
  EXPECT_EQ(lookup(941069, 1), (std::vector<int32_t>{5963, 2799, 2862}));
  EXPECT_EQ(lookup(2907476, 199), (std::vector<int32_t>{80703}));

  EXPECT_EQ(book_lookup(941069, 0).count, 0);  // row 0 is empty
  // A neighbouring key, the right key in another row, and the rows just outside 0 to BOOK_ROWS - 1
  // must all come back empty.
  EXPECT_EQ(book_lookup(941070, 1).count, 0);
  EXPECT_EQ(book_lookup(941069, 2).count, 0);
  EXPECT_EQ(book_lookup(941069, -1).count, 0);
  EXPECT_EQ(book_lookup(941069, BOOK_ROWS).count, 0);

  // A new game's book_init changes nothing a lookup sees.
  book_init();
  EXPECT_EQ(lookup(941069, 1), (std::vector<int32_t>{5963, 2799, 2862}));
}

TEST(Book, EmbeddedFileIsTheRepositoryFile) {
  std::ifstream file(fs::path(LORVIX_SOURCE_DIR) / "data" / "book.bin", std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>()};
  // Each read below takes four bytes, so a remainder would run past the end. A file that cannot be
  // opened gives no bytes, passes here and fails at the first row's ASSERT_LT.
  ASSERT_EQ(bytes.size() % 4, 0u);
  std::vector<int32_t> words;
  for (size_t at = 0; at < bytes.size(); at += 4) words.push_back(read_le32(&bytes[at]));
  book_init();
  size_t at = 0;
  for (int row = 0; row < BOOK_ROWS; row++) {
    ASSERT_LT(at, words.size());
    const int32_t count = words[at++];
    // The count is settled before it is used: the key and value indexes and the step to the next
    // row all depend on it.
    ASSERT_EQ(book_counts[row], count) << "row " << row;
    for (int32_t e = 0; e < count; e++) {
      EXPECT_EQ(book_keys[row][e], words[at + e]);
      EXPECT_EQ(book_values[row][e], words[at + count + e]);
      if (e > 0) {
        // Keys never rise within a row, which is what lets a lookup bisect; equal neighbours are
        // one key with several values.
        EXPECT_GE(book_keys[row][e - 1], book_keys[row][e]);
      }
    }
    // Steps over keys and values together: a row of 3 pairs takes 6 words after its count.
    at += 2 * static_cast<size_t>(count);
  }
  EXPECT_EQ(at, words.size());
}

// Row 0 empty, row 1 holds (7, 70), (7, 71), (5, 50); then the remaining 198 rows.
std::vector<int32_t> small_book(int32_t row2_count, const std::vector<int32_t>& row2_words) {
  // Row 0 takes one word and row 1 takes seven, so row 2's count is word 8, which the corrupt-data
  // test reads back.
  std::vector<int32_t> words = {0, 3, 7, 7, 5, 70, 71, 50, row2_count};
  words.insert(words.end(), row2_words.begin(), row2_words.end());
  return words;
}

TEST(Book, CorruptDataGivesEmptyRows) {
  struct Case {
    const char* name;
    std::vector<int32_t> words;
  };
  // Rows 3 to 199, each with a zero count.
  std::vector<int32_t> rest(197, 0);
  std::vector<int32_t> whole = small_book(1, {9, 90});
  whole.insert(whole.end(), rest.begin(), rest.end());
  const std::vector<Case> cases = {
      {"negative count", small_book(-1, {9, 90})},
      {"count past the end", small_book(2, {9, 8, 90})},
      {"huge count", small_book(0x7FFFFFFF, {9, 90})},
      {"rows missing", small_book(1, {9, 90})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    book_load(c.words.data(), c.words.size());
    EXPECT_EQ(lookup(7, 1), (std::vector<int32_t>{70, 71}));
    EXPECT_EQ(lookup(5, 1), (std::vector<int32_t>{50}));
    for (int row = 2; row < BOOK_ROWS; row++) {
      // Damage costs the row it is in and those after it, while rows 0 and 1 survive. Row 2 is
      // whole only in the "rows missing" case, where its count is 1 and its pair is still found.
      ASSERT_EQ(book_lookup(9, row).count, row == 2 && c.words[8] == 1 ? 1 : 0) << "row " << row;
    }
  }
  book_load(whole.data(), whole.size());
  EXPECT_EQ(lookup(9, 2), (std::vector<int32_t>{90}));
  // No words at all is a valid load: key 7, found in the loop above, is gone.
  book_load(nullptr, 0);
  EXPECT_EQ(book_lookup(7, 1).count, 0);
  book_init();
}

TEST(Book, LookupKeepsTheFirst100Values) {
  std::vector<int32_t> words = {0, 150};
  // One key 150 times with values 1000 to 1149; the lookup must stop after MAX_STORED_MOVES of
  // them and keep the earliest.
  words.insert(words.end(), 150, 31);
  for (int32_t e = 0; e < 150; e++) words.push_back(1000 + e);
  book_load(words.data(), words.size());
  const std::vector<int32_t> found = lookup(31, 1);
  // The size is asserted first because the loop indexes found up to the limit.
  ASSERT_EQ(found.size(), static_cast<size_t>(MAX_STORED_MOVES));
  for (int e = 0; e < MAX_STORED_MOVES; e++) EXPECT_EQ(found[e], 1000 + e);
  book_init();
}

// A book as the builder writes it, large enough that a lookup bisects: 199 rows of 400 drawn
// keys (every third number, so that a key's neighbours are absent), each with 1 to 4 values.
std::vector<int32_t> large_book() {
  // A fixed seed gives the same book on each run.
  seed_random(12345);
  std::vector<int32_t> words = {0};
  for (int row = 1; row < BOOK_ROWS; row++) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int k = 0; k < 400; k++) {
      const int32_t key = static_cast<int32_t>(next_random(1000000)) * 3;
      // The number of values is drawn once, in the loop's initialiser, not at each test of the
      // condition.
      for (uint32_t v = 0, values = 1 + next_random(4); v < values; v++) {
        pairs.push_back({key, static_cast<int32_t>(next_random(1 << 24))});
      }
    }
    // Compares keys only and is stable, so the values of one key stay in the order drawn, the
    // order a lookup has to return.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    words.push_back(static_cast<int32_t>(pairs.size()));
    for (const auto& pair : pairs) words.push_back(pair.first);
    for (const auto& pair : pairs) words.push_back(pair.second);
  }
  return words;
}

// Looked up by bisection, a book finds what a scan of the whole row finds, and its rows keep the
// book's rules: no pair twice, at most MAX_STORED_MOVES values for one key. Returns its keys.
long check_lookups_against_scans() {
  long keys = 0, mismatches = 0;
  std::string first_mismatch;
  for (int row = 0; row < BOOK_ROWS; row++) {
    std::map<int32_t, std::vector<int32_t>> scanned;
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (int32_t e = 0; e < book_counts[row]; e++) {
      // Appending in row order makes each vector the exact answer expected from a lookup.
      scanned[book_keys[row][e]].push_back(book_values[row][e]);
      EXPECT_TRUE(pairs.insert({book_keys[row][e], book_values[row][e]}).second)
          << "row " << row << " repeats a pair";
    }
    for (const auto& [key, values] : scanned) {
      EXPECT_LE(values.size(), static_cast<size_t>(MAX_STORED_MOVES)) << "row " << row;
      keys++;
      // The neighbours probe the gaps between keys. In the built-in book they may be keys
      // themselves, so the expected answer comes from the map as well.
      for (int32_t probe : {key - 1, key, key + 1}) {
        const auto found = scanned.find(probe);
        const std::vector<int32_t> expected =
            found == scanned.end() ? std::vector<int32_t>{} : found->second;
        // The increment runs on each mismatch, but only the first one is described, which keeps a
        // broken lookup from flooding the output.
        if (lookup(probe, row) != expected && mismatches++ == 0) {
          first_mismatch = "row " + std::to_string(row) + " key " + std::to_string(probe);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << first_mismatch;
  return keys;
}

TEST(Book, LookupFindsWhatAWholeRowScanFinds) {
  book_init();
  check_lookups_against_scans();
  const std::vector<int32_t> large = large_book();
  book_load(large.data(), large.size());
  // 199 rows of 400 draws make 79600 keys at most; a key drawn twice in a row counts once, so the
  // bound leaves room.
  EXPECT_GT(check_lookups_against_scans(), 70000);

  // A row out of key order is scanned whole.
  const std::vector<int32_t> words = {0, 5, 3, 9, 3, 1, 9, 30, 90, 31, 10, 91};
  book_load(words.data(), words.size());
  EXPECT_EQ(lookup(3, 1), (std::vector<int32_t>{30, 31}));
  EXPECT_EQ(lookup(9, 1), (std::vector<int32_t>{90, 91}));
  EXPECT_EQ(lookup(1, 1), (std::vector<int32_t>{10}));
  EXPECT_EQ(book_lookup(2, 1).count, 0);
  book_init();
}

}  // namespace
