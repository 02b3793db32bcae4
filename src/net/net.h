// Pattern network: a learned move policy and win/draw/loss value for the side to move, from a
// codebook of line patterns that follows the board stone by stone.
//
// A cell's pattern in one direction is the cell itself (empty, own, other) and the 4 cells on each
// side of it along the line (empty, own, other, or wall: off the board, a blocked cell and
// everything beyond either). Each pattern looks up NET_FEATURES integers in the codebook (a
// pattern and its mirror share one entry); a cell's features are the sum of its four lookups and
// a bias. The value reads the average of the cells' leaky features; the policy reads each empty
// cell's leaky features with that average as context. A stone changes the patterns only of the
// cells within 4 of it on its four lines, so placing or removing one is a few dozen lookups.
//
// A set may have a colour input, where the rules treat black and white apart (renju): a vector
// added to the value's average when black is to move (the search already keeps black off its
// forbidden points, so the policy goes without). Black is to move when the board holds an even
// number of stones, so the state counts them.
#pragma once

#include <cstdint>

#include "rules/rules.h"
#include "types.h"

constexpr int NET_FEATURES = 32;
constexpr int NET_POLICY_HIDDEN = 16;
// The value's hidden widths of a file without widths of its own, and the widest a file may have.
constexpr int NET_VALUE_HIDDEN = 32;
constexpr int NET_VALUE_HIDDEN_MAX = 128;
// The kinds of cell that a value may pool apart: empty, own stone, the other side's stone.
constexpr int NET_POOLS = 3;
constexpr int NET_REACH = 4;
// Raw pattern keys: the cell's state (3) times the digits (4 each) of both sides of the line.
constexpr int NET_RAW_KEYS = 3 << (4 * NET_REACH);
constexpr int NET_MAX_ENTRIES = 22143;

// The weights, read once from the file built into the program (data/net.bin). The codebook and
// bias are scaled by 2^shift; everything after them is float. The codebook is used in place in
// the file's image, which must outlive the weights.
struct NetWeights {
  bool loaded;  // false: the built-in file is missing or malformed, and nothing may evaluate
  int32_t shift;
  int32_t entries;
  const int16_t (*codebook)[NET_FEATURES];  // [entries]
  uint32_t page_sum;      // of a byte of every stretch of the codebook, read to make it resident
  int32_t value_inputs;   // NET_FEATURES (the board's average) or NET_POOLS * NET_FEATURES
  int32_t value_hidden1;  // the widths of the value's hidden layers, at most NET_VALUE_HIDDEN_MAX
  int32_t value_hidden2;
  alignas(64) int16_t bias[NET_FEATURES];
  // The value's layers by output; only the first value_hidden1 or value_hidden2 rows and columns
  // are read.
  float value1_bias[NET_VALUE_HIDDEN_MAX];
  float value2_bias[NET_VALUE_HIDDEN_MAX];
  float value3_weight[3][NET_VALUE_HIDDEN_MAX];
  float value3_bias[3];
  float policy_cell_weight[NET_POLICY_HIDDEN][NET_FEATURES];
  float policy_cell_bias[NET_POLICY_HIDDEN];
  float policy_context_weight[NET_POLICY_HIDDEN][NET_FEATURES];
  float policy_out_weight[NET_POLICY_HIDDEN];
  float policy_out_bias;
  bool has_colour;             // false: colour is zero
  float colour[NET_FEATURES];  // added to the value's average when black is to move
  // The layers' weights by input, for multiply-adds over a layer's outputs; the policy's cell
  // columns take the integer features (they carry 2^-shift).
  float value1_columns[NET_POOLS * NET_FEATURES][NET_VALUE_HIDDEN_MAX];
  float value2_columns[NET_VALUE_HIDDEN_MAX][NET_VALUE_HIDDEN_MAX];
  float policy_cell_columns[NET_FEATURES][NET_POLICY_HIDDEN];
  float policy_context_columns[NET_FEATURES][NET_POLICY_HIDDEN];
};

// The built-in weight sets: freestyle's, and a rule's own where the program carries one (a rule
// without its own plays freestyle's).
enum class NetRule : int8_t { freestyle, exact_five, renju, caro };
constexpr int NET_RULES = 4;

// The network's view of one board, kept for both sides as "own": index 0 sees ENGINE_STONE as
// own, index 1 OPPONENT_STONE. Holds no pointers; copied whole when copied.
// Invariants: keys and features agree with the board that the state followed (net_refresh gives
// the same state from scratch); active_sum is the sum over the board's cells (walls excluded) of
// the leaky features, stone_sum[view][0] and [1] the same over the own stones and the other
// side's as the view sees them (the empty cells' are the rest); cells counts those cells, stones
// the stones on them.
struct NetState {
  int8_t width;
  int8_t height;
  NetRule rule;  // the weight set that net_refresh gave it (a rule's own, or freestyle's)
  int16_t cells;
  int16_t stones;                  // on the board: black is to move when it is even
  uint32_t keys[2][4][MAX_CELLS];  // at board_index(x, y)
  alignas(64) int16_t features[2][MAX_CELLS][NET_FEATURES];  // at board_index(x, y)
  int32_t active_sum[2][NET_FEATURES];
  int32_t stone_sum[2][2][NET_FEATURES];
};

// Win, draw and loss for the side to move; they add up to 1.
struct NetValue {
  float win;
  float draw;
  float loss;
};

// The weight set a rule plays: caro's, renju's or exact five's (the first that the rule has), or
// freestyle's.
NetRule net_rule(const GameRule& rule);

// The weight set of the game being played (INFO rule).
inline NetRule current_net_rule() {
  return net_rule(decode_rule(engine_settings.rule.load()));
}

// A rule's built-in weights (freestyle's where the program has none of its own), read at the first
// call.
const NetWeights& net_weights(NetRule rule = NetRule::freestyle);

// Reads a weight file image into weights; false (and loaded false) when it is malformed.
bool net_load(NetWeights& weights, const uint8_t* data, uint64_t size);

// The state of a board (cells at board_index(x, y), width x height used) from scratch, with the
// rule's weights, which the state's later updates and outputs use. Without loaded weights every
// state stays zero.
void net_refresh(NetState& state, const CellValue* board, int width, int height,
                 NetRule rule = current_net_rule());

// A stone of side (ENGINE_STONE or OPPONENT_STONE) arrives on the empty cell (x, y), or leaves
// it. The board is read only for the walls beyond other cells; whether it already shows the
// change does not matter. A blocked cell changes walls: net_refresh then.
void net_place(NetState& state, const CellValue* board, int x, int y, CellValue side);
void net_remove(NetState& state, const CellValue* board, int x, int y, CellValue side);

// The same for the outputs for to_move alone (sign 1 a stone arrives, -1 it leaves), and without
// the stone count, which the caller keeps: for a caller that brings each side's outputs up to
// date only when it reads them. The changes add up, so they may come in any order.
void net_change_view(NetState& state, const CellValue* board, int x, int y, CellValue side,
                     int sign, CellValue to_move);

NetValue net_value(const NetState& state, CellValue to_move);

// The policy's logits of the given empty cells (board indices) for to_move, at
// logits[board_index]; other entries are left alone.
void net_policy_cells(const NetState& state, CellValue to_move, const int16_t* cells, int count,
                      float* logits);

// The policy's logit of every empty cell of the board for to_move at logits[board_index(x, y)];
// other entries are left alone.
void net_policy(const NetState& state, const CellValue* board, CellValue to_move, float* logits);
