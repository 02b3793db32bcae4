#include "net/net.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Freestyle's weights, then exact five's, renju's and caro's: an empty file where a rule has none
// of its own.
extern "C" const uint8_t lorvix_net_data[];
extern "C" const uint64_t lorvix_net_size;
extern "C" const uint8_t lorvix_net_exact_five_data[];
extern "C" const uint64_t lorvix_net_exact_five_size;
extern "C" const uint8_t lorvix_net_renju_data[];
extern "C" const uint64_t lorvix_net_renju_size;
extern "C" const uint8_t lorvix_net_caro_data[];
extern "C" const uint64_t lorvix_net_caro_size;

// The codebook is read in place, which needs the file's byte order.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr char NET_MAGIC[8] = {'L', 'X', 'P', 'N', 'E', 'T', '0', '1'};
// The same layout with the colour vector after it.
constexpr char NET_MAGIC_COLOUR[8] = {'L', 'X', 'P', 'N', 'E', 'T', '0', '2'};
// A value of its own widths: both in the header, and a flag for the colour vector.
constexpr char NET_MAGIC_WIDE[8] = {'L', 'X', 'P', 'N', 'E', 'T', '0', '3'};
constexpr int HALF_KEYS = 1 << (2 * NET_REACH);
constexpr int CENTER_SHIFT = 4 * NET_REACH;
constexpr int BACKWARD_SHIFT = 2 * NET_REACH;
constexpr uint32_t WALL_DIGIT = 3;
constexpr float LEAK = 0.125f;
constexpr int DIRECTION_X[4] = {1, 0, 1, 1};
constexpr int DIRECTION_Y[4] = {0, 1, -1, 1};

NetWeights built_in_weights[NET_RULES];

// Raw key -> codebook entry. The numbering follows from the geometry of a pattern alone, so every
// weight file shares it: built by the first net_load, and read only through loaded weights.
uint16_t entry_of_key[NET_RAW_KEYS];

// The weights that a state's updates and outputs read: the set that net_refresh gave it (and
// loaded, so no call after it checks for that).
const NetWeights& weights_of(const NetState& state) {
  return built_in_weights[static_cast<int>(state.rule)];
}

// A set is read at its rule's first use, not before: reading one makes its codebook resident
// (1.4 MB), and a game plays one rule.
const NetWeights& loaded_set(NetRule rule) {
  struct Image {
    const uint8_t* data;
    const uint64_t* size;
  };
  static const Image images[NET_RULES] = {{lorvix_net_data, &lorvix_net_size},
                                          {lorvix_net_exact_five_data, &lorvix_net_exact_five_size},
                                          {lorvix_net_renju_data, &lorvix_net_renju_size},
                                          {lorvix_net_caro_data, &lorvix_net_caro_size}};
  static std::once_flag once[NET_RULES];
  const int set = static_cast<int>(rule);
  std::call_once(once[set],
                 [set] { net_load(built_in_weights[set], images[set].data, *images[set].size); });
  return built_in_weights[set];
}

// The set a rule plays: its own, or freestyle's where it has none.
NetRule playing_set(NetRule rule) {
  if (loaded_set(rule).loaded) return rule;
  loaded_set(NetRule::freestyle);
  return NetRule::freestyle;
}

// A side of a line, nearest cell in the lowest digit: a wall may only be followed by walls.
bool half_is_valid(int half) {
  bool wall = false;
  for (int k = 0; k < NET_REACH; ++k) {
    const int digit = (half >> (2 * k)) & 3;
    if (wall && digit != static_cast<int>(WALL_DIGIT)) return false;
    wall = digit == static_cast<int>(WALL_DIGIT);
  }
  return true;
}

uint32_t raw_key(uint32_t center, uint32_t forward, uint32_t backward) {
  return (center << CENTER_SHIFT) | (backward << BACKWARD_SHIFT) | forward;
}

// Entries numbered by the smaller key of each mirror pair, in increasing key order: the trainer
// numbers them the same way. Fills entry_of_key and returns the number of entries.
int number_entries() {
  int entries = 0;
  for (uint32_t center = 0; center < 3; ++center) {
    for (uint32_t backward = 0; backward < HALF_KEYS; ++backward) {
      for (uint32_t forward = 0; forward < HALF_KEYS; ++forward) {
        const uint32_t key = raw_key(center, forward, backward);
        if (!half_is_valid(static_cast<int>(forward)) ||
            !half_is_valid(static_cast<int>(backward))) {
          entry_of_key[key] = 0;
          continue;
        }
        const uint32_t mirror = raw_key(center, backward, forward);
        if (key <= mirror) {
          entry_of_key[key] = static_cast<uint16_t>(entries);
          entry_of_key[mirror] = static_cast<uint16_t>(entries);
          ++entries;
        }
      }
    }
  }
  return entries;
}

// Little-endian reads from the file image; false once it runs short.
struct Reader {
  const uint8_t* data;
  uint64_t size;
  uint64_t at;

  bool take(void* to, uint64_t bytes) {
    if (size - at < bytes) return false;
    std::memcpy(to, data + at, bytes);
    at += bytes;
    return true;
  }
};

// x >> 3 is at least x where x is negative and below it where x is positive: the max form
// vectorises to a shift and a max.
[[gnu::always_inline]] inline int32_t leaky(int32_t x) {
  return std::max(x, x >> 3);
}

[[gnu::always_inline]] inline float leaky(float x) {
  return x > 0.0f ? x : x * LEAK;
}

// The digit of a cell value seen by side `own`.
inline uint32_t digit_of(CellValue value, CellValue own) {
  if (value == EMPTY_CELL) return 0;
  if (value == BLOCKED_CELL) return WALL_DIGIT;
  return value == own ? 1 : 2;
}

constexpr CellValue OWN_OF[2] = {ENGINE_STONE, OPPONENT_STONE};

[[gnu::always_inline]] inline bool is_wall(const CellValue* board, int width, int height, int x,
                                           int y) {
  return x < 0 || y < 0 || x >= width || y >= height || board[board_index(x, y)] == BLOCKED_CELL;
}

// Adds (sign 1) or subtracts (-1) a codebook entry's row.
[[gnu::always_inline]] inline void add_row(int16_t* features, const int16_t* row, int sign) {
  for (int f = 0; f < NET_FEATURES; ++f)
    features[f] = static_cast<int16_t>(features[f] + sign * row[f]);
}

[[gnu::always_inline]] inline void add_active(int32_t* sum, const int16_t* features, int sign) {
  for (int f = 0; f < NET_FEATURES; ++f) sum[f] += sign * leaky(int32_t{features[f]});
}

// One cell's pattern key in one direction, seen by `own`, read from the board.
uint32_t read_key(const CellValue* board, int width, int height, int x, int y, int direction,
                  CellValue own) {
  uint32_t halves[2] = {0, 0};
  for (int side = 0; side < 2; ++side) {
    const int sign = side == 0 ? 1 : -1;
    bool wall = false;
    for (int k = 1; k <= NET_REACH; ++k) {
      const int cx = x + sign * k * DIRECTION_X[direction];
      const int cy = y + sign * k * DIRECTION_Y[direction];
      wall = wall || is_wall(board, width, height, cx, cy);
      const uint32_t digit = wall ? WALL_DIGIT : digit_of(board[board_index(cx, cy)], own);
      halves[side] |= digit << (2 * (k - 1));
    }
  }
  return raw_key(digit_of(board[board_index(x, y)], own), halves[0], halves[1]);
}

// The hot loops are compiled twice, for any x86-64 and for AVX2, and the program picks one when
// it starts: the same operations in the same order, so either gives the same results.
#if defined(__x86_64__)
#define LORVIX_NET_AVX2 1
#define NET_KERNEL [[gnu::always_inline]] inline
#else
#define LORVIX_NET_AVX2 0
#define NET_KERNEL inline
#endif

bool has_avx2() {
#if LORVIX_NET_AVX2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}
const bool use_avx2 = has_avx2();

// A cell within reach of a changed one on one of its lines, and where the changed cell's digit
// sits in that cell's key of the line's direction.
struct ReachCell {
  int16_t cell;
  int8_t direction;
  int8_t shift;
};

// The cells within NET_REACH of (x, y) on each line, up to a wall; returns their number.
[[gnu::always_inline]] inline int reach_cells(const CellValue* board, int width, int height, int x,
                                              int y, ReachCell* reach) {
  int count = 0;
  for (int direction = 0; direction < 4; ++direction) {
    for (int line_side = 0; line_side < 2; ++line_side) {
      const int step = line_side == 0 ? 1 : -1;
      // Seen from a cell ahead, the stone is on its backward side, and the other way round.
      const int shift = line_side == 0 ? BACKWARD_SHIFT : 0;
      for (int k = 1; k <= NET_REACH; ++k) {
        const int cx = x + step * k * DIRECTION_X[direction];
        const int cy = y + step * k * DIRECTION_Y[direction];
        if (is_wall(board, width, height, cx, cy)) break;
        reach[count++] = {static_cast<int16_t>(board_index(cx, cy)), static_cast<int8_t>(direction),
                          static_cast<int8_t>(shift + 2 * (k - 1))};
      }
    }
  }
  return count;
}

// A stone of side arrives (sign 1) or leaves (-1) at (x, y), for the views from first_view up to
// before end_view.
NET_KERNEL void change_stone_body(NetState& state, int here, const ReachCell* reach,
                                  int reach_count, CellValue side, int sign, int first_view,
                                  int end_view) {
  const NetWeights& weights = weights_of(state);
  for (int view = first_view; view < end_view; ++view) {
    const uint32_t digit = side == OWN_OF[view] ? 1 : 2;
    int16_t* features = state.features[view][here];
    int32_t* sum = state.active_sum[view];
    int32_t* stones = state.stone_sum[view][digit - 1];
    // The cell itself: its four patterns change their centre, and the stone arrives in or leaves
    // its side's sum.
    add_active(sum, features, -1);
    if (sign < 0) add_active(stones, features, -1);
    for (int direction = 0; direction < 4; ++direction) {
      uint32_t& key = state.keys[view][direction][here];
      add_row(features, weights.codebook[entry_of_key[key]], -1);
      key = static_cast<uint32_t>(static_cast<int32_t>(key) +
                                  sign * static_cast<int32_t>(digit << CENTER_SHIFT));
      add_row(features, weights.codebook[entry_of_key[key]], 1);
    }
    add_active(sum, features, 1);
    if (sign > 0) add_active(stones, features, 1);
    // The cells within reach on each line, up to a wall: one pattern each.
    for (int r = 0; r < reach_count; ++r) {
      const int cell = reach[r].cell;
      const int direction = reach[r].direction;
      int16_t* cell_features = state.features[view][cell];
      uint32_t& key = state.keys[view][direction][cell];
      // The key's centre is the cell's content, which this change leaves alone.
      const uint32_t content = key >> CENTER_SHIFT;
      const int16_t* old_row = weights.codebook[entry_of_key[key]];
      key = static_cast<uint32_t>(static_cast<int32_t>(key) +
                                  sign * static_cast<int32_t>(digit << reach[r].shift));
      const int16_t* new_row = weights.codebook[entry_of_key[key]];
      // One pass: the features and their share of the board's sum (and of a stone's side's)
      // change together.
      int32_t* cell_stones = content != 0 ? state.stone_sum[view][content - 1] : nullptr;
      for (int f = 0; f < NET_FEATURES; ++f) {
        const int16_t before = cell_features[f];
        const int16_t after = static_cast<int16_t>(before + new_row[f] - old_row[f]);
        cell_features[f] = after;
        const int32_t change = leaky(int32_t{after}) - leaky(int32_t{before});
        sum[f] += change;
        if (cell_stones != nullptr) cell_stones[f] += change;
      }
    }
  }
}

void change_stone_plain(NetState& state, int here, const ReachCell* reach, int reach_count,
                        CellValue side, int sign, int first_view, int end_view) {
  change_stone_body(state, here, reach, reach_count, side, sign, first_view, end_view);
}

#if LORVIX_NET_AVX2
// The 32 features of a cell in two registers; the change of the board's sum, their leaky values
// after less before, in four, added to the sum once. The sums are of integers, so their order
// does not change the results: the same as the plain loop's.
struct FeatureLanes {
  __m256i low, high;
};

[[gnu::target("avx2")]] inline FeatureLanes load_features(const int16_t* row) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16))};
}

[[gnu::target("avx2")]] inline __m256i leaky_lanes(__m128i features) {
  const __m256i wide = _mm256_cvtepi16_epi32(features);
  return _mm256_max_epi32(wide, _mm256_srai_epi32(wide, 3));
}

// change += leaky(after) - leaky(before), by feature.
[[gnu::target("avx2")]] inline void add_change(__m256i* change, __m256i after, __m256i before) {
  change[0] =
      _mm256_add_epi32(change[0], _mm256_sub_epi32(leaky_lanes(_mm256_castsi256_si128(after)),
                                                   leaky_lanes(_mm256_castsi256_si128(before))));
  change[1] = _mm256_add_epi32(change[1],
                               _mm256_sub_epi32(leaky_lanes(_mm256_extracti128_si256(after, 1)),
                                                leaky_lanes(_mm256_extracti128_si256(before, 1))));
}

// sum += lanes, 32 features in four registers.
[[gnu::target("avx2")]] inline void add_lanes(int32_t* sum, const __m256i* lanes) {
  __m256i* to = reinterpret_cast<__m256i*>(sum);
  for (int i = 0; i < 4; ++i)
    _mm256_storeu_si256(to + i, _mm256_add_epi32(_mm256_loadu_si256(to + i), lanes[i]));
}

[[gnu::target("avx2")]] void change_stone_avx2(NetState& state, int here, const ReachCell* reach,
                                               int reach_count, CellValue side, int sign,
                                               int first_view, int end_view) {
  const NetWeights& weights = weights_of(state);
  for (int view = first_view; view < end_view; ++view) {
    const uint32_t digit = side == OWN_OF[view] ? 1 : 2;
    __m256i change[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                         _mm256_setzero_si256()};
    // The cell itself: its four patterns change their centre.
    int16_t* features = state.features[view][here];
    const FeatureLanes before = load_features(features);
    FeatureLanes after = before;
    for (int direction = 0; direction < 4; ++direction) {
      uint32_t& key = state.keys[view][direction][here];
      const FeatureLanes old_row = load_features(weights.codebook[entry_of_key[key]]);
      key = static_cast<uint32_t>(static_cast<int32_t>(key) +
                                  sign * static_cast<int32_t>(digit << CENTER_SHIFT));
      const FeatureLanes new_row = load_features(weights.codebook[entry_of_key[key]]);
      after.low = _mm256_add_epi16(after.low, _mm256_sub_epi16(new_row.low, old_row.low));
      after.high = _mm256_add_epi16(after.high, _mm256_sub_epi16(new_row.high, old_row.high));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(features), after.low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(features + 16), after.high);
    add_change(change, after.low, before.low);
    add_change(change + 2, after.high, before.high);
    // The stone arrives in its side's sum with the features after, or leaves it with those
    // before (a leaky zero is zero).
    const __m256i zero = _mm256_setzero_si256();
    __m256i stones[4] = {zero, zero, zero, zero};
    add_change(stones, sign > 0 ? after.low : zero, sign > 0 ? zero : before.low);
    add_change(stones + 2, sign > 0 ? after.high : zero, sign > 0 ? zero : before.high);
    add_lanes(state.stone_sum[view][digit - 1], stones);
    // The cells within reach on each line, up to a wall: one pattern each.
    for (int r = 0; r < reach_count; ++r) {
      const int cell = reach[r].cell;
      const int direction = reach[r].direction;
      int16_t* cell_features = state.features[view][cell];
      uint32_t& key = state.keys[view][direction][cell];
      const FeatureLanes old_row = load_features(weights.codebook[entry_of_key[key]]);
      key = static_cast<uint32_t>(static_cast<int32_t>(key) +
                                  sign * static_cast<int32_t>(digit << reach[r].shift));
      const FeatureLanes new_row = load_features(weights.codebook[entry_of_key[key]]);
      const FeatureLanes was = load_features(cell_features);
      const __m256i low = _mm256_add_epi16(was.low, _mm256_sub_epi16(new_row.low, old_row.low));
      const __m256i high = _mm256_add_epi16(was.high, _mm256_sub_epi16(new_row.high, old_row.high));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(cell_features), low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(cell_features + 16), high);
      add_change(change, low, was.low);
      add_change(change + 2, high, was.high);
      // A stone's change goes to its side's sum too; the key's centre is the cell's content,
      // which this change leaves alone.
      const uint32_t content = key >> CENTER_SHIFT;
      if (content != 0) {
        __m256i cell_change[4] = {zero, zero, zero, zero};
        add_change(cell_change, low, was.low);
        add_change(cell_change + 2, high, was.high);
        add_lanes(state.stone_sum[view][content - 1], cell_change);
      }
    }
    add_lanes(state.active_sum[view], change);
  }
}
#endif

void change_stone(NetState& state, const CellValue* board, int x, int y, CellValue side, int sign,
                  int first_view = 0, int end_view = 2) {
  if (!weights_of(state).loaded) return;
  const int here = board_index(x, y);
  ReachCell reach[8 * NET_REACH];
  const int reach_count = reach_cells(board, state.width, state.height, x, y, reach);
#if LORVIX_NET_AVX2
  if (use_avx2) {
    return change_stone_avx2(state, here, reach, reach_count, side, sign, first_view, end_view);
  }
#endif
  change_stone_plain(state, here, reach, reach_count, side, sign, first_view, end_view);
}

// The value's layers from its inputs to its three outputs. Each layer adds one input's column at
// a time: plain multiply-adds that vectorise without reordering a sum.
// A layer's sums: out[j] = bias[j] + the inputs times their columns (rows of NET_VALUE_HIDDEN_MAX),
// each sum in the inputs' order. Outputs go VALUE_BLOCK at a time, their sums kept in registers
// over all the inputs rather than read and written again for each.
constexpr int VALUE_BLOCK = 64;
typedef float ValueLanes __attribute__((vector_size(32)));
typedef float UnalignedValueLanes __attribute__((vector_size(32), aligned(4), may_alias));

NET_KERNEL void layer_sums(const float* bias, const float (*columns)[NET_VALUE_HIDDEN_MAX],
                           const float* input, int inputs, int width, float* out) {
  int first = 0;
  for (; first + VALUE_BLOCK <= width; first += VALUE_BLOCK) {
    ValueLanes sums[VALUE_BLOCK / 8];
    for (int b = 0; b < VALUE_BLOCK / 8; ++b)
      sums[b] = *reinterpret_cast<const UnalignedValueLanes*>(bias + first + 8 * b);
    for (int i = 0; i < inputs; ++i) {
      const float* column = columns[i] + first;
      for (int b = 0; b < VALUE_BLOCK / 8; ++b)
        sums[b] += *reinterpret_cast<const UnalignedValueLanes*>(column + 8 * b) * input[i];
    }
    for (int b = 0; b < VALUE_BLOCK / 8; ++b)
      *reinterpret_cast<UnalignedValueLanes*>(out + first + 8 * b) = sums[b];
  }
  if (first == width) return;
  std::memcpy(out + first, bias + first, sizeof(float) * (width - first));
  for (int i = 0; i < inputs; ++i) {
    for (int j = first; j < width; ++j) out[j] += columns[i][j] * input[i];
  }
}

NET_KERNEL void value_layers_body(const NetWeights& weights, const float* mean, float* out) {
  const int hidden1_width = weights.value_hidden1;
  const int hidden2_width = weights.value_hidden2;
  float hidden1[NET_VALUE_HIDDEN_MAX];
  layer_sums(weights.value1_bias, weights.value1_columns, mean, weights.value_inputs, hidden1_width,
             hidden1);
  for (int j = 0; j < hidden1_width; ++j) hidden1[j] = leaky(hidden1[j]);
  float hidden2[NET_VALUE_HIDDEN_MAX];
  layer_sums(weights.value2_bias, weights.value2_columns, hidden1, hidden1_width, hidden2_width,
             hidden2);
  for (int j = 0; j < hidden2_width; ++j) hidden2[j] = leaky(hidden2[j]);
  for (int k = 0; k < 3; ++k) {
    float sum = weights.value3_bias[k];
    for (int i = 0; i < hidden2_width; ++i) sum += weights.value3_weight[k][i] * hidden2[i];
    out[k] = sum;
  }
}

void value_layers_plain(const NetWeights& weights, const float* mean, float* out) {
  value_layers_body(weights, mean, out);
}

#if LORVIX_NET_AVX2
[[gnu::target("avx2")]] void value_layers_avx2(const NetWeights& weights, const float* mean,
                                               float* out) {
  value_layers_body(weights, mean, out);
}
#endif

// What the average leaky feature of the board's cells is divided by: the codebook's scale and
// the number of cells.
float average_divisor(const NetState& state) {
  const int shift = weights_of(state).shift;
  return static_cast<float>(shift >= 0 ? (1 << shift) : 1) *
         static_cast<float>(state.cells > 0 ? state.cells : 1);
}

// The average leaky features of the board's cells, as floats.
void average_features(const NetState& state, int view, float* mean) {
  const float divisor = average_divisor(state);
  for (int f = 0; f < NET_FEATURES; ++f)
    mean[f] = static_cast<float>(state.active_sum[view][f]) / divisor;
}

int view_of(CellValue to_move) {
  return to_move == ENGINE_STONE ? 0 : 1;
}

}  // namespace

bool net_load(NetWeights& weights, const uint8_t* data, uint64_t size) {
  weights.loaded = false;
  Reader reader{data, size, 0};
  char magic[8];
  if (!reader.take(magic, sizeof magic)) return false;
  const bool wide = std::memcmp(magic, NET_MAGIC_WIDE, sizeof magic) == 0;
  weights.has_colour = std::memcmp(magic, NET_MAGIC_COLOUR, sizeof magic) == 0;
  if (!wide && !weights.has_colour && std::memcmp(magic, NET_MAGIC, sizeof magic) != 0)
    return false;
  // features, policy width, the value's inputs and two widths, entries, shift, colour.
  int32_t header[8];
  if (wide) {
    if (!reader.take(header, sizeof header)) return false;
    if (header[7] != 0 && header[7] != 1) return false;
    weights.has_colour = header[7] == 1;
  } else {
    int32_t narrow[5];
    if (!reader.take(narrow, sizeof narrow)) return false;
    const int32_t expanded[8] = {narrow[0], narrow[1], NET_FEATURES, narrow[2],
                                 narrow[2], narrow[3], narrow[4],    weights.has_colour};
    std::memcpy(header, expanded, sizeof header);
    if (narrow[2] != NET_VALUE_HIDDEN) return false;
  }
  static const int entries = number_entries();
  weights.entries = entries;
  // The colour is added to the whole average: a pooled value goes without.
  const bool pooled = header[2] == NET_POOLS * NET_FEATURES;
  if (header[0] != NET_FEATURES || header[1] != NET_POLICY_HIDDEN ||
      (header[2] != NET_FEATURES && !pooled) || (pooled && weights.has_colour) || header[3] < 1 ||
      header[3] > NET_VALUE_HIDDEN_MAX || header[4] < 1 || header[4] > NET_VALUE_HIDDEN_MAX ||
      header[5] != weights.entries || header[5] > NET_MAX_ENTRIES || header[6] < 0 ||
      header[6] > 14) {
    return false;
  }
  weights.value_inputs = header[2];
  weights.value_hidden1 = header[3];
  weights.value_hidden2 = header[4];
  weights.shift = header[6];
  // The codebook's rows stay where they are: 2-byte aligned at an even offset of the image.
  const uint64_t codebook_bytes = sizeof(int16_t) * NET_FEATURES * weights.entries;
  if (size - reader.at < codebook_bytes || reinterpret_cast<uintptr_t>(data + reader.at) % 2 != 0)
    return false;
  weights.codebook = reinterpret_cast<const int16_t(*)[NET_FEATURES]>(data + reader.at);
  // Read every page of it now: the search's memory budget measures the process once, at its
  // first search, and the codebook must be resident by then rather than arrive lookup by lookup.
  uint32_t pages = 0;
  for (uint64_t at = 0; at < codebook_bytes; at += 512) pages += data[reader.at + at];
  weights.page_sum = pages;
  reader.at += codebook_bytes;
  const int hidden1 = weights.value_hidden1;
  const int hidden2 = weights.value_hidden2;
  // The file holds a layer by output, the value reads it by input.
  const auto take_columns = [&reader](float* columns, int stride, int outputs, int inputs) {
    for (int j = 0; j < outputs; ++j) {
      for (int i = 0; i < inputs; ++i) {
        if (!reader.take(&columns[i * stride + j], sizeof(float))) return false;
      }
    }
    return true;
  };
  const auto take_rows = [&reader](float* rows, int stride, int count, int width) {
    for (int r = 0; r < count; ++r) {
      if (!reader.take(&rows[r * stride], sizeof(float) * width)) return false;
    }
    return true;
  };
  const bool read =
      reader.take(weights.bias, sizeof weights.bias) &&
      take_columns(&weights.value1_columns[0][0], NET_VALUE_HIDDEN_MAX, hidden1,
                   weights.value_inputs) &&
      reader.take(weights.value1_bias, sizeof(float) * hidden1) &&
      take_columns(&weights.value2_columns[0][0], NET_VALUE_HIDDEN_MAX, hidden2, hidden1) &&
      reader.take(weights.value2_bias, sizeof(float) * hidden2) &&
      take_rows(&weights.value3_weight[0][0], NET_VALUE_HIDDEN_MAX, 3, hidden2) &&
      reader.take(weights.value3_bias, sizeof weights.value3_bias) &&
      reader.take(weights.policy_cell_weight, sizeof weights.policy_cell_weight) &&
      reader.take(weights.policy_cell_bias, sizeof weights.policy_cell_bias) &&
      reader.take(weights.policy_context_weight, sizeof weights.policy_context_weight) &&
      reader.take(weights.policy_out_weight, sizeof weights.policy_out_weight) &&
      reader.take(&weights.policy_out_bias, sizeof weights.policy_out_bias) &&
      (!weights.has_colour || reader.take(weights.colour, sizeof weights.colour));
  if (!weights.has_colour) std::memset(weights.colour, 0, sizeof weights.colour);
  weights.loaded = read && reader.at == size;
  const float unscale = 1.0f / static_cast<float>(1 << weights.shift);
  for (int f = 0; f < NET_FEATURES; ++f) {
    for (int j = 0; j < NET_POLICY_HIDDEN; ++j) {
      weights.policy_cell_columns[f][j] = weights.policy_cell_weight[j][f] * unscale;
      weights.policy_context_columns[f][j] = weights.policy_context_weight[j][f];
    }
  }
  return weights.loaded;
}

NetRule net_rule(const GameRule& rule) {
  if (rule.caro) return NetRule::caro;
  if (rule.renju) return NetRule::renju;
  if (rule.exact_five) return NetRule::exact_five;
  return NetRule::freestyle;
}

const NetWeights& net_weights(NetRule rule) {
  return built_in_weights[static_cast<int>(playing_set(rule))];
}

void net_refresh(NetState& state, const CellValue* board, int width, int height, NetRule rule) {
  state.rule = playing_set(rule);
  const NetWeights& weights = weights_of(state);
  state.width = static_cast<int8_t>(width);
  state.height = static_cast<int8_t>(height);
  state.cells = 0;
  state.stones = 0;
  std::memset(state.keys, 0, sizeof state.keys);
  std::memset(state.features, 0, sizeof state.features);
  std::memset(state.active_sum, 0, sizeof state.active_sum);
  std::memset(state.stone_sum, 0, sizeof state.stone_sum);
  if (!weights.loaded) return;  // all zeros: nothing to look up
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      if (is_wall(board, width, height, x, y)) continue;
      ++state.cells;
      const int cell = board_index(x, y);
      if (board[cell] != EMPTY_CELL) ++state.stones;
      for (int view = 0; view < 2; ++view) {
        int16_t* features = state.features[view][cell];
        std::memcpy(features, weights.bias, sizeof weights.bias);
        for (int direction = 0; direction < 4; ++direction) {
          const uint32_t key = read_key(board, width, height, x, y, direction, OWN_OF[view]);
          state.keys[view][direction][cell] = key;
          add_row(features, weights.codebook[entry_of_key[key]], 1);
        }
        add_active(state.active_sum[view], features, 1);
        const uint32_t content = digit_of(board[cell], OWN_OF[view]);
        if (content != 0) add_active(state.stone_sum[view][content - 1], features, 1);
      }
    }
  }
}

void net_place(NetState& state, const CellValue* board, int x, int y, CellValue side) {
  state.stones = static_cast<int16_t>(state.stones + 1);
  change_stone(state, board, x, y, side, 1);
}

void net_remove(NetState& state, const CellValue* board, int x, int y, CellValue side) {
  state.stones = static_cast<int16_t>(state.stones - 1);
  change_stone(state, board, x, y, side, -1);
}

void net_change_view(NetState& state, const CellValue* board, int x, int y, CellValue side,
                     int sign, CellValue to_move) {
  const int view = view_of(to_move);
  change_stone(state, board, x, y, side, sign, view, view + 1);
}

NetValue net_value(const NetState& state, CellValue to_move) {
  const NetWeights& weights = weights_of(state);
  const int view = view_of(to_move);
  float mean[NET_POOLS * NET_FEATURES];
  if (weights.value_inputs == NET_FEATURES) {
    average_features(state, view, mean);
  } else {
    // The empty cells', the own stones' and the other side's: the empty cells' are what the
    // stones leave of the whole.
    const float divisor = average_divisor(state);
    const int32_t* own = state.stone_sum[view][0];
    const int32_t* other = state.stone_sum[view][1];
    for (int f = 0; f < NET_FEATURES; ++f) {
      mean[f] = static_cast<float>(state.active_sum[view][f] - own[f] - other[f]) / divisor;
      mean[NET_FEATURES + f] = static_cast<float>(own[f]) / divisor;
      mean[2 * NET_FEATURES + f] = static_cast<float>(other[f]) / divisor;
    }
  }
  if (weights.has_colour && state.stones % 2 == 0) {
    for (int f = 0; f < NET_FEATURES; ++f) mean[f] += weights.colour[f];
  }
  float out[3];
#if LORVIX_NET_AVX2
  if (use_avx2) {
    value_layers_avx2(weights, mean, out);
  } else {
    value_layers_plain(weights, mean, out);
  }
#else
  value_layers_plain(weights, mean, out);
#endif
  const float top = std::fmax(out[0], std::fmax(out[1], out[2]));
  const float win = std::exp(out[0] - top);
  const float draw = std::exp(out[1] - top);
  const float loss = std::exp(out[2] - top);
  const float total = win + draw + loss;
  return {win / total, draw / total, loss / total};
}

namespace {

// Eight floats: one AVX2 register.
typedef float Float8 __attribute__((vector_size(32)));
// The same read in place from float arrays: a copy into Float8s goes through the stack in
// halves, and reading it back whole waits for both.
typedef float UnalignedFloat8 __attribute__((vector_size(32), aligned(4), may_alias));
constexpr int POLICY_HALVES = NET_POLICY_HIDDEN / 8;
static_assert(NET_POLICY_HIDDEN % 8 == 0);

// Cells go through the first layer POLICY_BATCH at a time: each cell's sums keep their order,
// and the independent sums of several cells keep the multiply-adds busy. As many as AVX2's 16
// registers hold: two per cell and the column's two.
constexpr int POLICY_BATCH = 6;

NET_KERNEL void policy_cells_body(const NetState& state, int view, const float* offset,
                                  const int16_t* cells, int count, float* logits) {
  const NetWeights& weights = weights_of(state);
  Float8 start[POLICY_HALVES];
  for (int h = 0; h < POLICY_HALVES; ++h)
    start[h] = *reinterpret_cast<const UnalignedFloat8*>(offset + 8 * h);
  for (int first = 0; first < count; first += POLICY_BATCH) {
    // The integer features go in as they are: the columns carry the codebook's scale. A short
    // last batch repeats its last cell.
    float active[POLICY_BATCH][NET_FEATURES];
    for (int b = 0; b < POLICY_BATCH; ++b) {
      const int16_t* features = state.features[view][cells[std::min(first + b, count - 1)]];
      for (int f = 0; f < NET_FEATURES; ++f)
        active[b][f] = static_cast<float>(leaky(int32_t{features[f]}));
    }
    Float8 hidden[POLICY_BATCH][POLICY_HALVES];
    for (int b = 0; b < POLICY_BATCH; ++b) {
      for (int h = 0; h < POLICY_HALVES; ++h) hidden[b][h] = start[h];
    }
    for (int f = 0; f < NET_FEATURES; ++f) {
      Float8 column[POLICY_HALVES];
      for (int h = 0; h < POLICY_HALVES; ++h)
        column[h] =
            *reinterpret_cast<const UnalignedFloat8*>(weights.policy_cell_columns[f] + 8 * h);
      for (int b = 0; b < POLICY_BATCH; ++b) {
        for (int h = 0; h < POLICY_HALVES; ++h) hidden[b][h] += column[h] * active[b][f];
      }
    }
    for (int b = 0; b < POLICY_BATCH && first + b < count; ++b) {
      float sums[NET_POLICY_HIDDEN];
      std::memcpy(sums, hidden[b], sizeof sums);
      float logit = weights.policy_out_bias;
      for (int j = 0; j < NET_POLICY_HIDDEN; ++j)
        logit += weights.policy_out_weight[j] * leaky(sums[j]);
      logits[cells[first + b]] = logit;
    }
  }
}

// Without AVX2 the compiler's own vectorisation of one cell at a time does best.
void policy_cells_plain(const NetState& state, int view, const float* offset, const int16_t* cells,
                        int count, float* logits) {
  const NetWeights& weights = weights_of(state);
  for (int i = 0; i < count; ++i) {
    const int16_t* features = state.features[view][cells[i]];
    float hidden[NET_POLICY_HIDDEN];
    std::memcpy(hidden, offset, sizeof hidden);
    for (int f = 0; f < NET_FEATURES; ++f) {
      const float active = static_cast<float>(leaky(int32_t{features[f]}));
      for (int j = 0; j < NET_POLICY_HIDDEN; ++j)
        hidden[j] += weights.policy_cell_columns[f][j] * active;
    }
    float logit = weights.policy_out_bias;
    for (int j = 0; j < NET_POLICY_HIDDEN; ++j)
      logit += weights.policy_out_weight[j] * leaky(hidden[j]);
    logits[cells[i]] = logit;
  }
}

#if LORVIX_NET_AVX2
[[gnu::target("avx2")]] void policy_cells_avx2(const NetState& state, int view, const float* offset,
                                               const int16_t* cells, int count, float* logits) {
  policy_cells_body(state, view, offset, cells, count, logits);
}
#endif

}  // namespace

void net_policy_cells(const NetState& state, CellValue to_move, const int16_t* cells, int count,
                      float* logits) {
  const NetWeights& weights = weights_of(state);
  const int view = view_of(to_move);
  float mean[NET_FEATURES];
  average_features(state, view, mean);
  float offset[NET_POLICY_HIDDEN];
  std::memcpy(offset, weights.policy_cell_bias, sizeof offset);
  for (int f = 0; f < NET_FEATURES; ++f) {
    for (int j = 0; j < NET_POLICY_HIDDEN; ++j)
      offset[j] += weights.policy_context_columns[f][j] * mean[f];
  }
#if LORVIX_NET_AVX2
  if (use_avx2) return policy_cells_avx2(state, view, offset, cells, count, logits);
#endif
  policy_cells_plain(state, view, offset, cells, count, logits);
}

void net_policy(const NetState& state, const CellValue* board, CellValue to_move, float* logits) {
  int16_t cells[MAX_CELLS];
  int count = 0;
  for (int x = 0; x < state.width; ++x) {
    for (int y = 0; y < state.height; ++y) {
      if (board[board_index(x, y)] == EMPTY_CELL)
        cells[count++] = static_cast<int16_t>(board_index(x, y));
    }
  }
  net_policy_cells(state, to_move, cells, count, logits);
}
