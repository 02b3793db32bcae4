// The platform services on Windows: wide-character paths throughout, so that a folder with
// blanks or letters outside ASCII works whatever the system's code page.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"

namespace {

HANDLE handle_of(const FileHandle& file) {
  return reinterpret_cast<HANDLE>(file.native);
}

intptr_t native_of(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
}

bool to_wide(const std::string& text, UINT code_page, DWORD flags, std::wstring& wide) {
  if (text.empty()) {
    wide.clear();
    return true;
  }
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<size_t>(length));
  return MultiByteToWideChar(code_page, flags, text.data(), size, wide.data(), length) == length;
}

// Managers send the folder in UTF-8 or in the system's code page; text that is valid UTF-8 is
// almost never meant as anything else. The full path in its \\?\ form reaches files beyond the
// 260 characters of MAX_PATH (a 255-character folder plus the file name can pass it).
std::wstring wide_path(const std::string& path) {
  std::wstring wide;
  if (!to_wide(path, CP_UTF8, MB_ERR_INVALID_CHARS, wide)) to_wide(path, CP_ACP, 0, wide);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  // CreateDirectoryW's limit is MAX_PATH - 12.
  if (full.size() < MAX_PATH - 12 || full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

bool is_path_separator(char c) {
  return c == '\\' || c == '/';
}

void init_console() {
  // Text mode would turn CR LF into LF on input and LF into CR LF on output.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

bool input_has_ended() {
  // Only a pipe tells that its writer has gone; it does so once the data in it has been read.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_PIPE) {
    return false;
  }
  DWORD available = 0;
  return !PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) &&
         GetLastError() == ERROR_BROKEN_PIPE;
}

int64_t resident_bytes() {
  PROCESS_MEMORY_COUNTERS counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<int64_t>(counters.WorkingSetSize);
}

void* allocate_pages(int64_t bytes) {
  // Committed pages are zero and take no memory until they are touched.
  return VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes), MEM_RESERVE | MEM_COMMIT,
                      PAGE_READWRITE);
}

void release_pages(void* memory, int64_t /*bytes*/) {
  if (memory != nullptr) VirtualFree(memory, 0, MEM_RELEASE);
}

void clear_pages(void* memory, int64_t bytes) {
  // Decommitted pages come back zero when committed again.
  if (memory == nullptr) return;
  VirtualFree(memory, static_cast<SIZE_T>(bytes), MEM_DECOMMIT);
  VirtualAlloc(memory, static_cast<SIZE_T>(bytes), MEM_COMMIT, PAGE_READWRITE);
}

bool create_directory(const std::string& path) {
  const std::wstring wide = wide_path(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_non_directory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool open_regular_file(const std::string& path, FileHandle& file) {
  file.native = -1;
  // FILE_SHARE_DELETE lets another process replace the file while it is being read.
  HANDLE handle = CreateFileW(wide_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return false;
  }
  file.native = native_of(handle);
  return true;
}

int64_t read_file(FileHandle& file, void* buffer, int64_t size) {
  int64_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(size - done, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(handle_of(file), static_cast<char*>(buffer) + done, chunk, &got, nullptr)) {
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void close_file(FileHandle& file) {
  if (file.native != -1) CloseHandle(handle_of(file));
  file.native = -1;
}

bool write_whole_file(const std::string& path, const void* bytes, size_t size) {
  const std::wstring wide = wide_path(path);
  DeleteFileW(wide.c_str());
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  size_t done = 0;
  while (written && done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1 << 30));
    DWORD put = 0;
    written =
        WriteFile(handle, static_cast<const char*>(bytes) + done, chunk, &put, nullptr) && put > 0;
    done += put;
  }
  const bool closed = CloseHandle(handle) != 0;
  return written && closed;
}

bool replace_file(const std::string& source, const std::string& target) {
  const std::wstring wide_source = wide_path(source);
  const std::wstring wide_target = wide_path(target);
  // A reader of the target that is still open refuses the replacement for a moment; readers
  // hold a file only for the time of one read.
  for (int attempt = 0; attempt < 100; attempt++) {
    if (MoveFileExW(wide_source.c_str(), wide_target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    Sleep(10);
  }
  return false;
}

bool remove_file(const std::string& path) {
  return DeleteFileW(wide_path(path).c_str()) != 0;
}

bool lock_file(const std::string& path, FileHandle& lock) {
  lock.native = -1;
  HANDLE handle = CreateFileW(wide_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The whole possible range, so that every process locks the same bytes; waits without limit.
  OVERLAPPED from_start = {};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_start)) {
    CloseHandle(handle);
    return false;
  }
  lock.native = native_of(handle);
  return true;
}

void unlock_file(FileHandle& lock) {
  if (lock.native == -1) return;
  OVERLAPPED from_start = {};
  UnlockFileEx(handle_of(lock), 0, MAXDWORD, MAXDWORD, &from_start);
  close_file(lock);
}
