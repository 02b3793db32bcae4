// The tick counter: the standard library's steady clock serves every system alike.
#include <chrono>

#include "platform/platform.h"

uint32_t tick_count() {
  auto since_start = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
}
