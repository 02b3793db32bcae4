#include "protocol/reply.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "types.h"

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

void reply_notice(const Notice& notice) {
  switch (notice.kind) {
    case NoticeKind::ENGINE_WINS:
      reply("MESSAGE I win!");
      break;
    case NoticeKind::OPPONENT_WINS:
      reply("MESSAGE You win!");
      break;
    case NoticeKind::ENGINE_CHANCE:
      reply("MESSAGE My chance to win: %d%%", notice.figure);
      break;
    case NoticeKind::OPPONENT_CHANCE:
      reply("MESSAGE Your chance to win: %d%%", notice.figure);
      break;
    case NoticeKind::LONG_THREAT_SEQUENCE:
      reply("MESSAGE There are too many children: %d, threat number: %d", notice.figure,
            notice.figure);
      break;
    case NoticeKind::LEARNING_NOT_WRITTEN:
      reply("MESSAGE I cannot write %s!", notice.path.c_str());
      break;
    case NoticeKind::SEARCH_PROGRESS:
      break;  // the turn words it, when a GUI asked for it
    case NoticeKind::EVERY_CELL_FORBIDDEN:
      reply("MESSAGE Every empty cell is forbidden for black");
      break;
    case NoticeKind::THREAT_WIN:
      reply("MESSAGE threat solver: win at %d,%d", notice.figure, notice.second);
      break;
    case NoticeKind::THREAT_DEFENCE:
      reply("MESSAGE threat solver: defence, %d of %d moves kept", notice.figure, notice.second);
      break;
    case NoticeKind::NO_EMPTY_CELL:
      reply("MESSAGE %d coordinates didn't hit an empty field", notice.figure);
      break;
  }
}
