// The think thread: one worker, released per turn by begin_thinking and stopped by stop_thinking.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "game/game.h"
#include "platform/platform.h"
#include "protocol/protocol.h"
#include "types.h"

std::atomic<int32_t> stop_flag{0};
std::atomic<uint32_t> turn_start_tick{0};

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

// Waits for a manual-reset event at most the given time; true when it is signalled.
bool wait_event_for(ThinkEvent& event, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(event.mutex);
  return event.changed.wait_for(lock, limit, [&event] { return event.signalled; });
}

// A stopped worker answers within milliseconds: the search tests stop_flag every iteration and
// every file operation is bounded. One that has not answered after this is stuck in a system
// call (a learning folder's lock held by a hung process, say).
constexpr std::chrono::milliseconds STUCK_WORKER_MS{1000};
constexpr std::chrono::milliseconds INPUT_CHECK_MS{100};

}  // namespace

uint32_t tick_count() {
  auto since_start = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
}

void think_worker() {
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
  if (wait_event_for(done_event, STUCK_WORKER_MS)) return;
  // The game cannot be touched while the worker holds it, but a manager that closes the input
  // must still see the engine end.
  while (!wait_event_for(done_event, INPUT_CHECK_MS)) {
    if (input_has_ended()) end_process(0);
  }
}

void stop_thinking_before_exit() {
  stop_flag = 1;
  // The protocol expects a prompt exit: a stuck worker's move is given up.
  wait_event_for(done_event, STUCK_WORKER_MS);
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
  std::thread(think_worker).detach();
  for (;;) {
    read_command_line();
    dispatch_command();
  }
}
