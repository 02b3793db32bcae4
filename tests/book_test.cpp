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
#include "book/learning.h"
#include "book/stored_pick.h"
#include "temp_dir.h"
#include "types.h"

namespace {

namespace fs = std::filesystem;

std::vector<int32_t> lookup(int32_t signature, int row) {
  const StoredMoves stored = book_lookup(signature, row);
  return {stored.scores, stored.scores + stored.count};
}

TEST(Book, BuiltInRows) {
  book_init();
  EXPECT_EQ(lookup(941069, 1), (std::vector<int32_t>{5963, 2799, 2862}));
  EXPECT_EQ(lookup(2907476, 199), (std::vector<int32_t>{80703}));

  EXPECT_EQ(book_lookup(941069, 0).count, 0);  // row 0 is empty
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
  ASSERT_EQ(bytes.size() % 4, 0u);
  std::vector<int32_t> words;
  for (size_t at = 0; at < bytes.size(); at += 4) words.push_back(read_le32(&bytes[at]));
  book_init();
  size_t at = 0;
  for (int row = 0; row < BOOK_ROWS; row++) {
    ASSERT_LT(at, words.size());
    const int32_t count = words[at++];
    ASSERT_EQ(book_counts[row], count) << "row " << row;
    for (int32_t e = 0; e < count; e++) {
      EXPECT_EQ(book_keys[row][e], words[at + e]);
      EXPECT_EQ(book_values[row][e], words[at + count + e]);
      if (e > 0) {
        EXPECT_GE(book_keys[row][e - 1], book_keys[row][e]);
      }
    }
    at += 2 * static_cast<size_t>(count);
  }
  EXPECT_EQ(at, words.size());
}

// Row 0 empty, row 1 holds (7, 70), (7, 71), (5, 50); then the remaining 198 rows.
std::vector<int32_t> small_book(int32_t row2_count, const std::vector<int32_t>& row2_words) {
  std::vector<int32_t> words = {0, 3, 7, 7, 5, 70, 71, 50, row2_count};
  words.insert(words.end(), row2_words.begin(), row2_words.end());
  return words;
}

TEST(Book, CorruptDataGivesEmptyRows) {
  struct Case {
    const char* name;
    std::vector<int32_t> words;
  };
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
      ASSERT_EQ(book_lookup(9, row).count, row == 2 && c.words[8] == 1 ? 1 : 0) << "row " << row;
    }
  }
  book_load(whole.data(), whole.size());
  EXPECT_EQ(lookup(9, 2), (std::vector<int32_t>{90}));
  book_load(nullptr, 0);
  EXPECT_EQ(book_lookup(7, 1).count, 0);
  book_init();
}

TEST(Book, LookupKeepsTheFirst100Values) {
  std::vector<int32_t> words = {0, 150};
  words.insert(words.end(), 150, 31);
  for (int32_t e = 0; e < 150; e++) words.push_back(1000 + e);
  book_load(words.data(), words.size());
  const std::vector<int32_t> found = lookup(31, 1);
  ASSERT_EQ(found.size(), static_cast<size_t>(MAX_STORED_MOVES));
  for (int e = 0; e < MAX_STORED_MOVES; e++) EXPECT_EQ(found[e], 1000 + e);
  book_init();
}

// The built-in book searched by bisection finds what a scan of the whole row finds, and its rows
// keep the book's rules: no pair twice, at most MAX_STORED_MOVES values for one key.
TEST(Book, LookupFindsWhatAWholeRowScanFinds) {
  book_init();
  long keys = 0, mismatches = 0;
  std::string first_mismatch;
  for (int row = 0; row < BOOK_ROWS; row++) {
    std::map<int32_t, std::vector<int32_t>> scanned;
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (int32_t e = 0; e < book_counts[row]; e++) {
      scanned[book_keys[row][e]].push_back(book_values[row][e]);
      EXPECT_TRUE(pairs.insert({book_keys[row][e], book_values[row][e]}).second)
          << "row " << row << " repeats a pair";
    }
    for (const auto& [key, values] : scanned) {
      ASSERT_LE(values.size(), static_cast<size_t>(MAX_STORED_MOVES)) << "row " << row;
      keys++;
      for (int32_t probe : {key - 1, key, key + 1}) {
        const auto found = scanned.find(probe);
        const std::vector<int32_t> expected =
            found == scanned.end() ? std::vector<int32_t>{} : found->second;
        if (lookup(probe, row) != expected && mismatches++ == 0) {
          first_mismatch = "row " + std::to_string(row) + " key " + std::to_string(probe);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << first_mismatch;
  EXPECT_GT(keys, 300000);

  // A row out of key order is scanned whole.
  const std::vector<int32_t> words = {0, 5, 3, 9, 3, 1, 9, 30, 90, 31, 10, 91};
  book_load(words.data(), words.size());
  EXPECT_EQ(lookup(3, 1), (std::vector<int32_t>{30, 31}));
  EXPECT_EQ(lookup(9, 1), (std::vector<int32_t>{90, 91}));
  EXPECT_EQ(lookup(1, 1), (std::vector<int32_t>{10}));
  EXPECT_EQ(book_lookup(2, 1).count, 0);
  book_init();
}

std::vector<int32_t> book_words(const std::vector<std::vector<std::pair<int32_t, int32_t>>>& rows) {
  std::vector<int32_t> words;
  for (int row = 0; row < BOOK_ROWS; row++) {
    const size_t count = row < static_cast<int>(rows.size()) ? rows[row].size() : 0;
    words.push_back(static_cast<int32_t>(count));
    for (size_t e = 0; e < count; e++) words.push_back(rows[row][e].first);
    for (size_t e = 0; e < count; e++) words.push_back(rows[row][e].second);
  }
  return words;
}

TEST(Book, PairsFromGamesAreCountedOrderedAndCut) {
  const std::vector<BookPair> seed = {{1, 100, 10}, {1, 100, 11}, {5, 300, 30}, {1, 100, 10}};
  const std::vector<BookPair> played = {
      {1, 100, 12},  // a seeded position takes nothing from the games
      {3, 7, 70},   {3, 9, 90},   {3, 7, 71}, {3, 7, 71}, {3, 7, 72},
      {3, 7, 70},   {3, 7, 71},   {4, 5, 51}, {4, 5, 50},  // played once each: the first seen goes
                                                           // first
      {0, 1, 1},    {200, 1, 1},  {-1, 1, 1},              // no such rows
      {5, 300, 31}, {5, 301, 32},
  };
  EXPECT_EQ(build_book_from_pairs(seed, played, SIZE_MAX),
            book_words({{},
                        {{100, 10}, {100, 11}},
                        {},
                        {{9, 90}, {7, 71}, {7, 70}, {7, 72}},
                        {{5, 51}, {5, 50}},
                        {{301, 32}, {300, 30}}}));
  // Room for the seed and row 3 only: row 4 does not fit, and no later row is taken.
  EXPECT_EQ(
      build_book_from_pairs(seed, played, 8),
      book_words(
          {{}, {{100, 10}, {100, 11}}, {}, {{9, 90}, {7, 71}, {7, 70}, {7, 72}}, {}, {{300, 30}}}));

  // At most MAX_STORED_MOVES values for one key: the most played, then the first seen.
  std::vector<BookPair> many;
  for (int32_t v = 0; v < 150; v++) many.push_back({2, 31, 1000 + v});
  many.push_back({2, 31, 1149});
  std::vector<std::pair<int32_t, int32_t>> kept = {{31, 1149}};
  for (int32_t v = 0; v < MAX_STORED_MOVES - 1; v++) kept.push_back({31, 1000 + v});
  EXPECT_EQ(build_book_from_pairs({}, many, SIZE_MAX), book_words({{}, {}, kept}));
}

TEST(Book, BuilderTurnsLearningFilesIntoRows) {
  TempDir dir;
  set_learning_folder_value(dir.path.string());
  learning_store(941069, 2862, 1);
  learning_store(941069, 2799, 1);
  learning_store(941069, 5963, 1);
  learning_store(1181045, 11, 2);
  learning_store(1211466, 22, 2);
  learning_store(1181045, 33, 2);
  learning_store(2907476, 80703, 199);
  set_learning_folder_value("");
  // A hand-made file out of key order with a repeated pair: sorted stably, the repeat dropped.
  LearningEntries unordered;
  unordered.signatures = {5, 9, 5, 9};
  unordered.move_scores = {50, 90, 51, 90};
  unordered.store_counts = {1, 1, 1, 1};
  ASSERT_TRUE(write_learning_file((dir.path / "pbrain-lorvix" / "s3.dat").string(), unordered));

  const fs::path book_file = dir.path / "book.bin";
  ASSERT_TRUE(write_book_file(book_file, build_book(dir.path / "pbrain-lorvix")));
  std::ifstream file(book_file, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>()};
  // 200 counts and two words per pair.
  ASSERT_EQ(bytes.size(), 4u * (BOOK_ROWS + 2 * (3 + 3 + 3 + 1)));
  std::vector<int32_t> words;
  for (size_t at = 0; at < bytes.size(); at += 4) words.push_back(read_le32(&bytes[at]));
  const std::vector<int32_t> head = {0, 3,       941069,  941069,  941069, 5963, 2799, 2862,
                                     3, 1211466, 1181045, 1181045, 22,     33,   11,   3,
                                     9, 5,       5,       90,      50,     51};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), words.begin()));

  book_load(words.data(), words.size());
  EXPECT_EQ(lookup(941069, 1), (std::vector<int32_t>{5963, 2799, 2862}));
  EXPECT_EQ(lookup(1181045, 2), (std::vector<int32_t>{33, 11}));
  EXPECT_EQ(lookup(5, 3), (std::vector<int32_t>{50, 51}));
  EXPECT_EQ(lookup(2907476, 199), (std::vector<int32_t>{80703}));
  EXPECT_EQ(book_lookup(941069, 4).count, 0);
  book_init();
}

}  // namespace
