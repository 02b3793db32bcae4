// A fresh directory under the system's temporary folder, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// Creates a directory of a new name; empty path (and a test failure) when none could be made.
// create_directory reports only a directory it made itself, so two processes never share one.
inline std::filesystem::path make_temp_dir(const std::string& prefix = "lorvix") {
  std::random_device device;
  std::mt19937_64 names(
      device() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  for (int attempt = 0; !error && attempt < 100; ++attempt) {
    std::filesystem::path path = base / (prefix + "-" + std::to_string(names() % 1000000000000));
    if (std::filesystem::create_directory(path, error)) return path;
  }
  ADD_FAILURE() << "no temporary directory could be made";
  return {};
}

struct TempDir {
  std::filesystem::path path = make_temp_dir();

  TempDir() = default;
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};
