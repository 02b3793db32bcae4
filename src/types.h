// Shared types, limits and process-wide globals of the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "rules/geometry.h"

// The most candidates a candidate list holds.
constexpr int RING_SIZE = 320;

// Scores. An empty cell scores at least 1; anything below NOT_CANDIDATE_LIMIT is occupied.
constexpr int32_t WIN_SCORE = 10000001;
constexpr int32_t WIN_THRESHOLD = 10000000;  // a score above this completes five
constexpr int32_t OCCUPIED_SCORE = -1000000000;
constexpr int32_t NOT_CANDIDATE_LIMIT = -99999999;

// Playout and decided-position results, counted from the engine's side.
constexpr int RESULT_LOSS = 0;
constexpr int RESULT_DRAW = 1;
constexpr int RESULT_WIN = 2;

// Values received through INFO, stored as received. INFO may arrive while the worker searches,
// so the numbers are atomics and the folder is read and written only through its two functions.
struct EngineSettings {
  std::atomic<int32_t> max_memory{0};
  std::atomic<int32_t> timeout_match{1000000000};
  std::atomic<int32_t> timeout_turn{30000};
  std::atomic<int32_t> time_left{1000000000};
  std::atomic<int32_t> game_type{1};
  std::atomic<bool> rule_exact_five{false};  // bit 0 of "rule"
  std::atomic<bool> rule_continuous{false};  // bit 1 of "rule"
  // Keys that analysis GUIs send.
  std::atomic<int32_t> hash_size{0};    // KB; caps the memory like max_memory; 0 or less: none
  std::atomic<int32_t> max_node{0};     // nodes a turn's search may create; 0 or less: no cap
  std::atomic<int32_t> show_detail{0};  // non-zero: the best move while thinking
  std::atomic<int32_t> rule{0};         // the whole value, decoded by decode_rule
  // 0: no threat solver before the search (for comparisons); 1: on; 2: on, and each turn it
  // decides is reported in a MESSAGE line.
  std::atomic<int32_t> threat_solver{1};
  // Non-zero: the design's search (window-score priors, playouts) instead of the network's.
  std::atomic<int32_t> design_search{0};
};
extern EngineSettings engine_settings;

// The largest hash_size that counts, in KB: max_memory's range in bytes.
constexpr int32_t MAX_HASH_SIZE_KB = INT32_MAX / 1024;

// The INFO folder value (at most 255 characters).
std::string learning_folder_value();
void set_learning_folder_value(const std::string& folder);

// Something the engine tells the manager besides its answers. Raised below the protocol, which
// alone words it: the kind, and the figure or path that the kind names.
enum class NoticeKind : uint8_t {
  ENGINE_WINS,
  OPPONENT_WINS,
  ENGINE_CHANCE,         // figure: percent
  OPPONENT_CHANCE,       // figure: percent
  LONG_THREAT_SEQUENCE,  // figure: the cells of a threat sequence longer than a node holds
  LEARNING_NOT_WRITTEN,  // path: the learning file that could not be written
  NO_EMPTY_CELL,         // figure: the move choice's result on a full board
  SEARCH_PROGRESS,       // figure: the iterations of the search so far (when asked for)
  EVERY_CELL_FORBIDDEN,  // renju black to move, and no empty cell it may play
  THREAT_WIN,            // figure, second: x, y of the first move of the engine's proven win
  THREAT_DEFENCE,        // figure: root moves kept against the opponent's win; second: before
};

struct Notice {
  NoticeKind kind;
  int32_t figure = 0;
  std::string path = {};
  int32_t second = 0;
  bool operator==(const Notice&) const = default;
};

// Where notices go, one by one as they happen: a manager sees a win before the learning that
// follows it, and a search's notices while it runs. Null drops them.
using NoticeSink = void (*)(const Notice&);

inline void tell(NoticeSink sink, const Notice& notice) {
  if (sink != nullptr) sink(notice);
}

// The engine's one random generator: a 32-bit LCG whose output is scaled to [0, n).
extern uint32_t random_state;
void seed_random(uint32_t seed);
uint32_t next_random(uint32_t n);
