// Building book files offline: from a folder of learning files, or from the stored pairs that
// recorded games give. Tools and tests use it; the engine only reads the finished book.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// One stored move: in the position of this signature at this move number (its row), the side to
// move played the cell of this move score.
struct BookPair {
  int32_t move_number;
  int32_t signature;
  int32_t move_score;
};

// The words of a book file made from a folder of learning files: s<m>.dat becomes row m, its
// pairs in file order. Missing files give empty rows; keys are put in non-increasing order
// (stable, so the order inside a key is kept) and a repeated pair keeps its first place.
std::vector<int32_t> build_book(const std::filesystem::path& folder);

// The words of a book made from pairs. Seed pairs stand first and unchanged: a (row, signature)
// that the seed holds takes no value from the played pairs. Played pairs are counted per
// (row, signature, move score); the values of one signature go most played first, then in the
// order in which they first occur, at most MAX_STORED_MOVES of them. When the book would hold
// more than max_pairs pairs, played pairs are kept in whole rows from the lowest move number up
// while they fit. Pairs outside rows 1 .. BOOK_ROWS - 1 are ignored.
std::vector<int32_t> build_book_from_pairs(const std::vector<BookPair>& seed,
                                           const std::vector<BookPair>& played, size_t max_pairs);

// Writes book words as little-endian bytes; false when the file cannot be written.
bool write_book_file(const std::filesystem::path& path, const std::vector<int32_t>& words);
