// The think thread: one worker, released per turn by begin_thinking and stopped by stop_thinking.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "game/game.h"
#include "protocol/protocol.h"
#include "types.h"

std::atomic<int32_t> stop_flag{0};
uint32_t turn_start_tick = 0;

namespace {

// An event built on a mutex and a condition variable. An auto-reset event is consumed by
// the wait that it releases; a manual-reset one stays signalled until reset.
struct ThinkEvent {
  explicit ThinkEvent(bool initially_signalled) : signalled(initially_signalled) {}
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled;
};

// Releases the worker for one turn (auto-reset).
ThinkEvent start_event(false);
// Signalled whenever the worker is idle (manual-reset); idle from the start.
ThinkEvent done_event(true);

void signal_event(ThinkEvent& event) {
  {
    std::lock_guard<std::mutex> lock(event.mutex);
    event.signalled = true;
  }
  event.changed.notify_all();
}

void reset_event(ThinkEvent& event) {
  std::lock_guard<std::mutex> lock(event.mutex);
  event.signalled = false;
}

void wait_event(ThinkEvent& event, bool auto_reset) {
  std::unique_lock<std::mutex> lock(event.mutex);
  event.changed.wait(lock, [&event] { return event.signalled; });
  if (auto_reset) event.signalled = false;
}

}  // namespace

uint32_t tick_count() {
  auto since_start = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
}

void ThinkWorker() {
  for (;;) {
    wait_event(start_event, true);
    think_turn();
    signal_event(done_event);
  }
}

void begin_thinking() {
  stop_flag = 0;
  reset_event(done_event);
  signal_event(start_event);
}

void stop_thinking() {
  stop_flag = 1;
  wait_event(done_event, false);
}

void note_tick_and_stop() {
  turn_start_tick = tick_count();
  stop_thinking();
}

void prepare_command() {
  note_tick_and_stop();
  if (board_width == 0) game_init(MAX_SIDE, MAX_SIDE);
}

void command_loop() {
  // The worker lives as long as the process and is never joined: the process ends through
  // end_process while the worker may still be waiting or thinking.
  std::thread(ThinkWorker).detach();
  for (;;) {
    read_command_line();
    dispatch_command();
  }
}
