// The opening book: constant (signature, move score) pairs per move number, built into the
// executable from data/book.bin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "book/stored_pick.h"

// Rows are move numbers 0 .. BOOK_ROWS - 1. Row r has book_counts[r] entries; entry e pairs
// book_keys[r][e] (a signature) with book_values[r][e] (a move score). Keys are non-increasing;
// the order of the values of one key is the order of preference. A row without entries has
// null arrays. Read-only after book_init.
constexpr int BOOK_ROWS = 200;
extern int32_t book_counts[BOOK_ROWS];
extern const int32_t* book_keys[BOOK_ROWS];
extern const int32_t* book_values[BOOK_ROWS];

// Points the tables at the built-in book. Repeated calls give the same tables.
void book_init();

// The values of all entries of the row whose key equals the signature (stored order, at most
// MAX_STORED_MOVES). A row outside 0 .. BOOK_ROWS - 1 holds nothing.
StoredMoves book_lookup(int32_t signature, int row);

// Points the tables at a book in memory, laid out as data/book.bin: for each row in turn the
// count, the keys and the values, as 32-bit words. A row whose count is negative or runs past
// the data is empty, and so is every row after it (their start is unknown); words after the
// last row are ignored. The words must outlive the tables.
void book_load(const int32_t* words, size_t word_count);

// The words of a book file made from a folder of learning files: s<m>.dat becomes row m, its
// pairs in file order. Missing files give empty rows; keys are put in non-increasing order
// (stable, so the order inside a key is kept) and a repeated pair keeps its first place.
std::vector<int32_t> build_book(const std::filesystem::path& folder);

// One stored move: in the position of this signature at this move number (its row), the side to
// move played the cell of this move score.
struct BookPair {
  int32_t move_number;
  int32_t signature;
  int32_t move_score;
};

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
