/*
 * Defines the engine's settings and generator state, and hands the folder string out as a copy
 * made under a mutex.
 */
#include "types.h"

#include <mutex>

EngineSettings engine_settings;
uint32_t random_state = 0;

namespace {
std::mutex folder_mutex;
std::string folder_value;
}  // namespace

std::string learning_folder_value() {
  std::lock_guard<std::mutex> lock(folder_mutex);
  return folder_value;
}

void set_learning_folder_value(const std::string& folder) {
  std::lock_guard<std::mutex> lock(folder_mutex);
  folder_value = folder.substr(0, 255);
}

void seed_random(uint32_t seed) {
  random_state = seed;
}

uint32_t next_random(uint32_t n) {
  random_state = random_state * 367413989u + 174680251u;
  // The high word does the scaling: state 0x80000000 with n = 4 gives 2, and n = 0 gives 0.
  return static_cast<uint32_t>((static_cast<uint64_t>(random_state) * n) >> 32);
}
