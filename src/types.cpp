/*
 * Keeps the process-wide board size, settings, random state and learning folder, and supplies a
 * bounded random draw and an integer reader that consumes its text from the front.
 */
#include "types.h"

#include <cctype>
#include <limits>
#include <mutex>

int board_width = 0;
int board_height = 0;
EngineSettings engine_settings;
uint32_t random_state = 0;

void set_board_size(int width, int height) {
  board_width = width;
  board_height = height;
}

namespace {
std::mutex folder_mutex;
std::string folder_value;
}  // namespace

std::string learning_folder_value() {
  // The returned copy is made under the lock, so a concurrent set cannot change it midway.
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
  // Scales the state to 0..n-1 through its high bits: 0x80000000 with n = 10 gives 5.
  return static_cast<uint32_t>((static_cast<uint64_t>(random_state) * n) >> 32);
}

bool scan_integer(std::string_view& text, int32_t& value) {
  size_t at = 0;
  // The white space that "%d" skips: blank, \t, \n, \v, \f, \r.
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Failure leaves text and value untouched, even after blanks or a sign.
  if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
  // Accumulate in 64 bits and stop growing past the 32-bit range, so any digit count is safe.
  constexpr int64_t LIMIT = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    // Digits past the limit are still consumed, just not added.
    if (magnitude <= LIMIT) magnitude = magnitude * 10 + (text[at] - '0');
  }
  // Out-of-range input saturates: 2147483648 becomes 2147483647, while -2147483648 fits exactly.
  if (negative) {
    value = static_cast<int32_t>(magnitude >= LIMIT ? -LIMIT : -magnitude);
  } else {
    value = static_cast<int32_t>(magnitude >= LIMIT ? LIMIT - 1 : magnitude);
  }
  text.remove_prefix(at);
  return true;
}
