#include "book/learning.h"

#include <algorithm>
#include <string>

#include "book/binary_io.h"
#include "book/stored_pick.h"
#include "platform/platform.h"
#include "rules/rules.h"
#include "types.h"

// Without a folder value the files go below the working directory, the place managers give a
// brain for files of its own. A manager starts the Linux program there, and the program file
// itself is called pbrain-lorvix: the directory then takes the other name. Each other rule
// learns apart, in pbrain-lorvix-rule<n>, n the sum of the rule bits that change the game
// (1 exact five, 4 renju, 8 caro: rule 2 learns with rule 4).
std::string learning_directory(const GameRule& rule) {
  std::string folder = learning_folder_value();
  if (!folder.empty() && !is_path_separator(folder.back())) folder += PATH_SEPARATOR;
  std::string name = "pbrain-lorvix";
  if (!is_freestyle(rule)) {
    const int bits = (rule.exact_five ? 1 : 0) + (rule.renju ? 4 : 0) + (rule.caro ? 8 : 0);
    name += "-rule" + std::to_string(bits);
  }
  const std::string path = folder + name;
  return is_non_directory(path) ? path + ".d" : path;
}

// The lock lies on a file of its own that is never replaced: a lock on a data file would stay on
// the file that the replacement retires.
FileHandle lock_folder(const std::string& directory) {
  FileHandle lock;
  lock_file(directory + PATH_SEPARATOR + ".lock", lock);
  return lock;
}

void unlock_folder(FileHandle& lock) {
  unlock_file(lock);
}

std::string learning_file_name(int32_t move_number) {
  std::string name = "s";
  name += std::to_string(move_number);
  name += ".dat";
  return name;
}

std::string learning_file_path(int32_t move_number, const GameRule& rule) {
  return learning_directory(rule) + PATH_SEPARATOR + learning_file_name(move_number);
}

bool read_learning_file(const std::string& path, LearningEntries& entries) {
  entries.signatures.clear();
  entries.move_scores.clear();
  entries.store_counts.clear();
  // The open does not block, so a FIFO or device under a learning file's name cannot hold up a
  // turn.
  FileHandle file;
  if (!open_regular_file(path, file)) return false;
  unsigned char head[4];
  const int64_t count = read_file(file, head, 4) == 4 ? read_le32(head) : 0;
  // Only what the count announces is read, and a count beyond the cap marks a damaged file: the
  // time and memory of a read stay bounded whatever the file's size.
  std::vector<unsigned char> bytes;
  if (count >= 1 && count <= MAX_LEARNING_ENTRIES) {
    bytes.resize(static_cast<size_t>(12 * count));
    bytes.resize(static_cast<size_t>(
        std::max<int64_t>(read_file(file, bytes.data(), static_cast<int64_t>(bytes.size())), 0)));
  }
  close_file(file);
  // The three arrays sit where the count puts them; entry i is held when its store count,
  // the last of its fields, lies inside the file.
  const int64_t words = static_cast<int64_t>(bytes.size()) / 4;
  const int64_t held = std::clamp<int64_t>(words - 2 * count, 0, count);
  const unsigned char* base = bytes.data();
  for (int64_t i = 0; i < held; i++) {
    entries.signatures.push_back(read_le32(base + 4 * i));
    entries.move_scores.push_back(read_le32(base + 4 * (count + i)));
    entries.store_counts.push_back(read_le32(base + 4 * (2 * count + i)));
  }
  return true;
}

std::string learning_temporary_path(const std::string& path) {
  return path + ".tmp";
}

bool write_learning_temporary(const std::string& path, const LearningEntries& entries) {
  const size_t n = entries.signatures.size();
  std::vector<unsigned char> bytes;
  bytes.reserve(4 + 12 * n);
  append_le32(bytes, static_cast<int32_t>(n));
  for (int32_t value : entries.signatures) append_le32(bytes, value);
  for (int32_t value : entries.move_scores) append_le32(bytes, value);
  for (int32_t value : entries.store_counts) append_le32(bytes, value);
  return write_whole_file(learning_temporary_path(path), bytes.data(), bytes.size());
}

bool write_learning_file(const std::string& path, const LearningEntries& entries) {
  const std::string temporary = learning_temporary_path(path);
  if (write_learning_temporary(path, entries) && replace_file(temporary, path)) return true;
  remove_file(temporary);
  return false;
}

bool learning_store(int32_t signature, int32_t move_score, int32_t move_number,
                    const GameRule& rule) {
  const std::string directory = learning_directory(rule);
  // Whether it was made, was already there or failed shows when the file is written.
  create_directory(directory);
  const std::string path = learning_file_path(move_number, rule);
  FileHandle lock = lock_folder(directory);

  LearningEntries entries;
  read_learning_file(path, entries);
  std::vector<int32_t>& signatures = entries.signatures;
  std::vector<int32_t>& move_scores = entries.move_scores;
  std::vector<int32_t>& store_counts = entries.store_counts;

  size_t i = 0;
  while (i < signatures.size() && !(signatures[i] == signature && move_scores[i] == move_score))
    i++;
  int32_t store_count = 1;
  if (i < signatures.size()) {
    store_count = store_counts[i] == INT32_MAX ? INT32_MAX : store_counts[i] + 1;
  } else {
    // A full file gives up its last entry, the oldest of the smallest signature, and stays
    // readable.
    if (signatures.size() >= static_cast<size_t>(MAX_LEARNING_ENTRIES)) {
      signatures.pop_back();
      move_scores.pop_back();
      store_counts.pop_back();
      i = signatures.size();
    }
    signatures.push_back(0);
    move_scores.push_back(0);
    store_counts.push_back(0);
  }
  // The pair goes first among the entries of its signature, behind every greater signature.
  for (; i > 0 && signatures[i - 1] <= signature; i--) {
    signatures[i] = signatures[i - 1];
    move_scores[i] = move_scores[i - 1];
    store_counts[i] = store_counts[i - 1];
  }
  signatures[i] = signature;
  move_scores[i] = move_score;
  store_counts[i] = store_count;

  const bool written = write_learning_file(path, entries);
  unlock_folder(lock);
  return written;
}

StoredMoves learning_lookup(int32_t signature, int32_t move_number, const GameRule& rule) {
  StoredMoves stored;
  LearningEntries entries;
  if (!read_learning_file(learning_file_path(move_number, rule), entries) ||
      entries.signatures.empty()) {
    stored.count = -1;
    return stored;
  }
  for (size_t i = 0; i < entries.signatures.size() && stored.count < MAX_STORED_MOVES; i++) {
    if (entries.signatures[i] == signature) stored.scores[stored.count++] = entries.move_scores[i];
  }
  return stored;
}
