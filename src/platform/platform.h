// The engine's few operating-system services: the console, the process's memory, files of the
// learning folder and their lock. One implementation per system; nothing else in the engine
// includes a system header. Paths are byte strings as the manager sent them; Windows reads them as
// UTF-8 when they are valid UTF-8 and in the system's code page otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An open file or lock: a descriptor on POSIX systems, a HANDLE on Windows; -1 when none.
struct FileHandle {
  intptr_t native = -1;
};

// The separator between the learning folder and the names below it.
#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif

// True for a character that separates path components on this system ('\\' also on Windows).
bool is_path_separator(char c);

// Standard input and output carry bytes unchanged (no CR LF translation on Windows), and the
// system shows no dialog for a missing drive or a crash. Called once before the first read.
void init_console();

// True when the other side has closed standard input (the manager is gone). Never blocks.
bool input_has_ended();

// A millisecond counter that never goes back; it wraps after 49 days, so only differences count.
uint32_t tick_count();

// The process's resident memory in bytes, 0 where it cannot be read.
int64_t resident_bytes();

// Zeroed memory straight from the system, resident only where it is touched; null when the
// system has none to give. release_pages gives it back; clear_pages zeroes it again by handing
// its touched pages back, so that a cleared block costs no memory until it is used again.
void* allocate_pages(int64_t bytes);
void release_pages(void* memory, int64_t bytes);
void clear_pages(void* memory, int64_t bytes);

// Creates one directory level. True when it was created or already exists.
bool create_directory(const std::string& path);

// True when something other than a directory (a file, a program) has this name.
bool is_non_directory(const std::string& path);

// Opens a regular file for reading. Never blocks, not even on a FIFO or a device, and refuses
// everything but a regular file. False (handle left at -1) when it cannot be opened.
bool open_regular_file(const std::string& path, FileHandle& file);

// Reads up to size bytes, fewer only at the end of the file; -1 on a read error.
int64_t read_file(FileHandle& file, void* buffer, int64_t size);

// Closes a file opened by open_regular_file; the handle becomes -1.
void close_file(FileHandle& file);

// Writes the bytes to a new file at path, which replaces whatever file had that name: a file
// left there is never opened as it is (a FIFO would block). False when any step fails.
bool write_whole_file(const std::string& path, const void* bytes, size_t size);

// Puts source in the place of target in one step: a reader sees the old or the new file, never
// a mix or none. False when it cannot be done; target is then unchanged.
bool replace_file(const std::string& source, const std::string& target);

// Removes a file; false when it is not there or cannot be removed.
bool remove_file(const std::string& path);

// Takes an exclusive advisory lock on the file (created when missing), waiting for any other
// process or handle that holds it. False when the file cannot be opened or locked.
bool lock_file(const std::string& path, FileHandle& lock);

// Releases a lock taken by lock_file; the handle becomes -1.
void unlock_file(FileHandle& lock);
