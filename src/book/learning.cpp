#include "book/learning.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "book/binary_io.h"
#include "book/stored_pick.h"
#include "protocol/protocol.h"
#include "types.h"

namespace {

// Without a folder value the files go below the working directory, the place managers give a
// brain for files of its own.
std::filesystem::path learning_directory() {
  const std::string folder = learning_folder_value();
  if (folder.empty()) return "pbrain-lorvix";
  return std::filesystem::path(folder) / "pbrain-lorvix";
}

void create_learning_directory(const std::filesystem::path& directory) {
  // Whether it was made, was already there or failed shows when the file is written.
  std::error_code ignored;
  std::filesystem::create_directory(directory, ignored);
}

// Reads up to size bytes; fewer only at the end of the file or on an error.
size_t read_up_to(int fd, unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// A descriptor for reading a regular file, -1 for anything else. The open does not block, so a
// FIFO or device under a learning file's name cannot hold up a turn.
int open_regular_file_for_read(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A new file at path for writing, replacing whatever had that name: under the folder's lock a
// leftover is an interrupted store's, and opening it as it is could block (a FIFO).
int create_file_for_write(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool write_all(int fd, const std::vector<unsigned char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  return !error;
}

}  // namespace

// An exclusive advisory lock on the folder, held by the returned descriptor (-1 when none could
// be had). Every read-modify-write of the folder's files happens under it. It lies on a file of
// its own that is never replaced: a lock on a data file would stay on the inode that the rename
// retires.
int lock_folder(const std::filesystem::path& directory) {
  const std::string lock_path = (directory / ".lock").string();
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

void unlock_folder(int lock_fd) {
  if (lock_fd >= 0) close(lock_fd);
}

std::string learning_file_name(int32_t move_number) {
  std::string name = "s";
  name += std::to_string(move_number);
  name += ".dat";
  return name;
}

std::filesystem::path learning_file_path(int32_t move_number) {
  return learning_directory() / learning_file_name(move_number);
}

bool read_learning_file(const std::filesystem::path& path, LearningEntries& entries) {
  entries.signatures.clear();
  entries.move_scores.clear();
  entries.store_counts.clear();
  const int fd = open_regular_file_for_read(path);
  if (fd < 0) return false;
  unsigned char head[4];
  const int64_t count = read_up_to(fd, head, 4) == 4 ? read_le32(head) : 0;
  // Only what the count announces is read, and a count beyond the cap marks a damaged file: the
  // time and memory of a read stay bounded whatever the file's size.
  std::vector<unsigned char> bytes;
  if (count >= 1 && count <= MAX_LEARNING_ENTRIES) {
    bytes.resize(static_cast<size_t>(12 * count));
    bytes.resize(read_up_to(fd, bytes.data(), bytes.size()));
  }
  close(fd);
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

std::filesystem::path learning_temporary_path(const std::filesystem::path& path) {
  return path.string() + ".tmp";
}

bool write_learning_temporary(const std::filesystem::path& path, const LearningEntries& entries) {
  const size_t n = entries.signatures.size();
  std::vector<unsigned char> bytes;
  bytes.reserve(4 + 12 * n);
  append_le32(bytes, static_cast<int32_t>(n));
  for (int32_t value : entries.signatures) append_le32(bytes, value);
  for (int32_t value : entries.move_scores) append_le32(bytes, value);
  for (int32_t value : entries.store_counts) append_le32(bytes, value);

  const int fd = create_file_for_write(learning_temporary_path(path));
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes);
  return close(fd) == 0 && written;
}

bool write_learning_file(const std::filesystem::path& path, const LearningEntries& entries) {
  const std::filesystem::path temporary = learning_temporary_path(path);
  if (write_learning_temporary(path, entries) && replace_file(temporary, path)) return true;
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  return false;
}

void learning_store(int32_t signature, int32_t move_score, int32_t move_number) {
  const std::filesystem::path directory = learning_directory();
  create_learning_directory(directory);
  const std::filesystem::path path = learning_file_path(move_number);
  const int lock_fd = lock_folder(directory);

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

  if (!write_learning_file(path, entries)) reply("MESSAGE I cannot write %s!", path.c_str());
  unlock_folder(lock_fd);
}

int learning_lookup(int32_t signature, int32_t move_number) {
  LearningEntries entries;
  if (!read_learning_file(learning_file_path(move_number), entries)) return -1;
  if (entries.signatures.empty()) return -1;
  int found = 0;
  for (size_t i = 0; i < entries.signatures.size() && found < MAX_STORED_MOVES; i++) {
    if (entries.signatures[i] == signature) stored_move_scores[found++] = entries.move_scores[i];
  }
  return found;
}
