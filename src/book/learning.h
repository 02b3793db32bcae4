// Learning files: the winners' moves of decided games, one file per move number, kept in the
// folder named through INFO folder and shared by every engine process that uses that folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "book/stored_pick.h"
#include "platform/platform.h"
#include "rules/rules.h"

// The entries of one learning file, parallel arrays in file order. File layout, all signed
// 32-bit little-endian: entry_count n, then n signatures, n move scores, n store counts.
// Signatures are non-increasing; inside one signature the most recently stored pair comes first.
struct LearningEntries {
  std::vector<int32_t> signatures;
  std::vector<int32_t> move_scores;
  std::vector<int32_t> store_counts;
};

// The most entries a learning file may hold; a file announcing more is damaged and read as
// empty. A tournament folder holds far fewer.
constexpr int32_t MAX_LEARNING_ENTRIES = 100000;

// s<move_number>.dat, the name of the file of a move number.
std::string learning_file_name(int32_t move_number);

// The directory of the learning files: <folder>/pbrain-lorvix with the system's separator (a
// backslash on Windows); a folder that already ends in a separator gets no second one. Without a
// folder value pbrain-lorvix below the working directory. Where a file (the Linux program, in its
// own folder) has that name, <folder>/pbrain-lorvix.d instead. That is freestyle's; every other
// rule learns in pbrain-lorvix-rule<n> beside it.
std::string learning_directory(const GameRule& rule = {});

// <learning directory of the rule>/s<move_number>.dat.
std::string learning_file_path(int32_t move_number, const GameRule& rule = {});

// Records that the side to move in the position with this signature played the cell of this
// move score, in the rule's directory, which it creates. False when the file could not be
// written; it then keeps its old contents.
bool learning_store(int32_t signature, int32_t move_score, int32_t move_number,
                    const GameRule& rule = {});

// The move scores stored for the signature (file order, at most MAX_STORED_MOVES); count -1
// when the file is missing or holds no entries.
StoredMoves learning_lookup(int32_t signature, int32_t move_number, const GameRule& rule = {});

// Reads the entries a file really holds: an entry whose three fields do not all lie inside the
// file is dropped, a count below 1 or above MAX_LEARNING_ENTRIES means none, and nothing past
// what the count announces is read. False when the file cannot be opened or is not a regular
// file.
bool read_learning_file(const std::string& path, LearningEntries& entries);

// Replaces the file as a whole: the new contents go to its temporary file, which then takes the
// old file's place in one step, so a failure leaves the old file whole. Callers hold the folder's
// lock, so one fixed temporary name per file suffices and an interrupted store leaves at most
// that file, which the next store of the same file replaces.
bool write_learning_file(const std::string& path, const LearningEntries& entries);

// The first half of write_learning_file: writes the temporary file only.
bool write_learning_temporary(const std::string& path, const LearningEntries& entries);
std::string learning_temporary_path(const std::string& path);

// The folder's lock (.lock in the learning directory), held while a file is read and rewritten; its
// handle is -1 when the lock could not be had.
FileHandle lock_folder(const std::string& directory);
void unlock_folder(FileHandle& lock);
