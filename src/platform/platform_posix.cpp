// The platform services on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/platform.h"

namespace {

int descriptor(const FileHandle& file) {
  return static_cast<int>(file.native);
}

// Loops because write may take only part of the bytes. After a failure, the bytes already written
// stay in the file.
bool write_all(int fd, const unsigned char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, bytes + done, size - done);
    // A signal arrived before any byte was taken, so the same offset is tried again.
    if (put < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since no progress would otherwise repeat forever.
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

bool is_path_separator(char c) {
  return c == '/';
}

void init_console() {}

bool input_has_ended() {
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  // The zero timeout makes poll return at once. POLLHUP is reported without being asked for, and
  // can be set while a pipe still holds unread bytes.
  return poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR)) != 0;
}

int64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size_pages = 0, resident_pages = 0;
  if (!(statm >> size_pages >> resident_pages)) return 0;
  // statm counts pages: 2500 resident pages of 4096 bytes give 10240000.
  return resident_pages * sysconf(_SC_PAGESIZE);
}

void* allocate_pages(int64_t bytes) {
  void* memory = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
  // test for null.
  return memory == MAP_FAILED ? nullptr : memory;
}

void release_pages(void* memory, int64_t bytes) {
  if (memory != nullptr) munmap(memory, static_cast<size_t>(bytes));
}

void clear_pages(void* memory, int64_t bytes) {
  // Private anonymous pages read as zeros again once they are dropped.
  if (memory != nullptr) madvise(memory, static_cast<size_t>(bytes), MADV_DONTNEED);
}

bool create_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  struct stat status;
  // EEXIST is also set when a file has the name, so stat decides; it follows a symbolic link to a
  // directory.
  return errno == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_non_directory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool open_regular_file(const std::string& path, FileHandle& file) {
  file.native = -1;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  // Checking the open descriptor instead of the path ensures that the file examined is the one
  // later read.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return false;
  }
  file.native = fd;
  return true;
}

int64_t read_file(FileHandle& file, void* buffer, int64_t size) {
  int64_t done = 0;
  while (done < size) {
    const ssize_t got =
        read(descriptor(file), static_cast<char*>(buffer) + done, static_cast<size_t>(size - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // End of file: the count so far is returned, 0 if nothing was left.
    if (got == 0) break;
    done += got;
  }
  return done;
}

void close_file(FileHandle& file) {
  if (file.native >= 0) close(descriptor(file));
  file.native = -1;
}

bool write_whole_file(const std::string& path, const void* bytes, size_t size) {
  // The result is ignored because a missing file is normal. If the name is still taken, O_EXCL
  // makes the open below fail.
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = write_all(fd, static_cast<const unsigned char*>(bytes), size);
  // Closes even after a failed write, so the descriptor does not leak; some file systems report a
  // write error only here.
  const bool closed = close(fd) == 0;
  return written && closed;
}

bool replace_file(const std::string& source, const std::string& target) {
  // rename is atomic but works only within one file system, so source and target must share one.
  return std::rename(source.c_str(), target.c_str()) == 0;
}

bool remove_file(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

bool lock_file(const std::string& path, FileHandle& lock) {
  lock.native = -1;
  // No O_TRUNC, so existing content survives. O_NONBLOCK concerns the open; flock below still
  // waits.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return false;
    }
  }
  lock.native = fd;
  return true;
}

void unlock_file(FileHandle& lock) {
  // Closing the descriptor drops the flock lock, provided no duplicate of it is open.
  close_file(lock);
}
