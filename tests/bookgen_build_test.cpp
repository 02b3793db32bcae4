// Book files built offline: from the pairs that recorded games give, and from learning files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "book/binary_io.h"
#include "book/book.h"
#include "book/learning.h"
#include "book/stored_pick.h"
#include "bookgen/book_build.h"
#include "temp_dir.h"
#include "types.h"

namespace {

namespace fs = std::filesystem;

std::vector<int32_t> lookup(int32_t signature, int row) {
  const StoredMoves stored = book_lookup(signature, row);
  return {stored.scores, stored.scores + stored.count};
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
      {3, 7, 70},
      {3, 9, 90},
      {3, 7, 71},
      {3, 7, 71},
      {3, 7, 72},
      {3, 7, 70},
      {3, 7, 71},
      {4, 5, 51},
      {4, 5, 50},  // played once each: the first seen goes
                   // first
      {0, 1, 1},
      {200, 1, 1},
      {-1, 1, 1},  // no such rows
      {5, 300, 31},
      {5, 301, 32},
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
