// The opening book: constant (signature, move score) pairs per move number, built into the
// executable from data/book.bin.
#pragma once

#include <cstddef>
#include <cstdint>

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
