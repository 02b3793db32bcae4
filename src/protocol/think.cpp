// The think thread: one worker, released per turn by begin_thinking and stopped by stop_thinking.
#include "protocol/think.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "game/analysis.h"
#include "game/game.h"
#include "game/swap2.h"
#include "game/turn.h"
#include "platform/platform.h"
#include "protocol/reply.h"
#include "types.h"

Game game;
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

// YXNBEST's count for the turn that begin_thinking releases next; 0 for an ordinary turn. Set
// before the release, read by the worker after it.
int nbest_request = 0;
// The same for begin_swap2: a swap2 answer instead of a move, on these stones.
bool swap2_request = false;
Swap2Position swap2_position;
// The turn's: the moves it reports and whether a GUI asked for the thinking (show_detail).
int turn_moves_reported = 1;
int32_t turn_show_detail = 0;

constexpr int32_t SHOW_BEST_LINES = 2;  // show_detail's bit for the blocks of INFO lines

// "+M<n>" or "-M<n>" for a known result, else the win rate spread over -1000 .. 1000.
void format_eval(const MoveAnalysis& analysis, char* text, size_t size) {
  if (analysis.known_result != 0) {
    std::snprintf(text, size, "%cM%d", analysis.known_result > 0 ? '+' : '-', analysis.known_plies);
  } else {
    std::snprintf(text, size, "%d",
                  static_cast<int>(std::lround((analysis.win_rate - 0.5) * 2000.0)));
  }
}

// What the engine thinks now: its best move, and with the detailed bit (or for YXNBEST) a block
// of INFO lines per reported move, best first.
void report_thinking(ChosenMove best, int32_t iterations, bool blocks) {
  if (best.x < 0) return;
  reply("MESSAGE REALTIME BEST %d,%d", best.x, best.y);
  if (!blocks) return;
  MoveAnalysis analyses[MAX_ANALYSED_MOVES];
  const int count =
      analyse_root_moves(game, best, std::min(turn_moves_reported, MAX_ANALYSED_MOVES), analyses);
  const int64_t elapsed = std::max<int64_t>(tick_count() - turn_start_tick.load(), 0);
  const int64_t speed = int64_t{iterations} * 1000 / std::max<int64_t>(elapsed, 1);
  // A move's visits may pass this turn's iterations (see root_visits): the total is told in the
  // same count, so that no move has more nodes than the whole.
  const int32_t total = std::max(iterations, root_visits(game));
  for (int i = 0; i < count; ++i) {
    const MoveAnalysis& analysis = analyses[i];
    char eval[16];
    format_eval(analysis, eval, sizeof eval);
    char line[MAX_ANALYSIS_LINE * 8] = "";
    size_t used = 0;
    for (int k = 0; k < analysis.line_length; ++k) {
      used +=
          static_cast<size_t>(std::snprintf(line + used, sizeof line - used, k ? " %d,%d" : "%d,%d",
                                            move_x(analysis.line[k]), move_y(analysis.line[k])));
    }
    reply("INFO PV %d", i + 1);
    reply("INFO NUMPV %d", count);
    reply("INFO DEPTH %d", analysis.line_length);
    reply("INFO NODES %d", analysis.visits);
    reply("INFO TOTALNODES %d", total);
    reply("INFO TOTALTIME %lld", static_cast<long long>(elapsed));
    reply("INFO SPEED %lld", static_cast<long long>(speed));
    reply("INFO WINRATE %.3f", analysis.win_rate);
    reply("INFO EVAL %s", eval);
    reply("INFO BESTLINE %s", line);
    reply("INFO PV DONE");
  }
}

// The worker's notices: the search's progress becomes the thinking report, for a GUI that asked
// for it with show_detail; the rest are written as they are.
void turn_notice(const Notice& notice) {
  if (notice.kind != NoticeKind::SEARCH_PROGRESS) {
    reply_notice(notice);
    return;
  }
  report_thinking(current_best_move(game), notice.figure,
                  (turn_show_detail & SHOW_BEST_LINES) != 0);
}

void release_worker() {
  stop_flag = 0;
  reset_event(done_event);
  signal_event(start_event);
}

// The swap2 answer as one line: SWAP, or the stones to place.
void answer_swap2() {
  const Swap2Answer answer = think_swap2(
      game, swap2_position,
      {.stop = &stop_flag, .start_tick = turn_start_tick.load(), .notice = reply_notice});
  if (answer.swap) {
    reply("SWAP");
    return;
  }
  char line[64] = "";
  size_t used = 0;
  for (int i = 0; i < answer.count; ++i) {
    used +=
        static_cast<size_t>(std::snprintf(line + used, sizeof line - used, i ? " %d,%d" : "%d,%d",
                                          move_x(answer.stones[i]), move_y(answer.stones[i])));
  }
  reply("%s", line);
}

void think_worker() {
  for (;;) {
    wait_event(start_event, true);
    if (swap2_request) {
      answer_swap2();
      signal_event(done_event);
      continue;
    }
    // Only a GUI that asks sees the thinking; for everybody else the output stays as it was.
    turn_show_detail = engine_settings.show_detail.load();
    const int nbest = nbest_request;
    turn_moves_reported = nbest > 0 ? nbest : 1;
    const ChosenMove move = think_turn(game, {.stop = &stop_flag,
                                              .start_tick = turn_start_tick.load(),
                                              .notice = turn_notice,
                                              .progress = turn_show_detail != 0});
    if (turn_show_detail != 0 || nbest > 0) {
      report_thinking(move, move.iterations,
                      nbest > 0 || (turn_show_detail & SHOW_BEST_LINES) != 0);
    }
    play_own_move(move.x, move.y);
    signal_event(done_event);
  }
}

}  // namespace

void start_worker() {
  std::thread(think_worker).detach();
}

void begin_thinking(int nbest) {
  nbest_request = nbest;
  swap2_request = false;
  release_worker();
}

void begin_swap2(const Swap2Position& position) {
  swap2_position = position;
  swap2_request = true;
  release_worker();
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

void place_own_stone(int x, int y) {
  if (!apply_own_move(game, x, y, reply_notice)) reply("ERROR my move [%d,%d]", x, y);
}

void play_own_move(int x, int y) {
  place_own_stone(x, y);
  reply("%d,%d", x, y);
  // Freeing the graph left behind by the move waits until the answer is out.
  release_retired_root(game);
}
