#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "protocol/protocol.h"

namespace {
std::timed_mutex reply_mutex;
// How long the end waits for a line in progress; a writer blocked on a full pipe never finishes.
constexpr std::chrono::milliseconds LINE_WAIT_MS{500};
}  // namespace

void reply(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // One lock per line keeps the worker's and the main thread's lines whole.
  std::lock_guard<std::timed_mutex> lock(reply_mutex);
  fputs(line, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

void end_process(int status) {
  // Holding the lock, the other thread cannot be in the middle of a line; the lock is never
  // released, so nothing is written after the flush.
  if (reply_mutex.try_lock_for(LINE_WAIT_MS)) fflush(stdout);
  std::_Exit(status);
}
