/*
 * Checks the neural network's evaluation against references that can be computed or read
 * independently: a refresh from scratch, the same position rotated or mirrored, outputs stored in
 * fixture files, and sums recounted cell by cell. The tests share a pattern: fill a plain board
 * array, build a NetState from it with net_refresh, then read net_value and net_policy or compare
 * the state's arrays directly. The state does not replace the board, so a test that changes a
 * stone has to update both. The loading tests work on byte images instead, editing a valid
 * built-in file in memory and passing it to net_load. Rule selection goes through the global
 * engine_settings, which the test using it puts back.
 */
#include "net/net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

// Exact five's set: a file of the first kind, without a colour or widths of its own.
extern "C" const uint8_t lorvix_net_exact_five_data[];
extern "C" const uint64_t lorvix_net_exact_five_size;

namespace {

// The ASSERT macros return from this helper alone, not from the test that called it, so a caller
// has to look at HasFatalFailure before going on. The where text names the board and step, because
// the same comparison runs after many changes.
void expect_same_state(const NetState& a, const NetState& b, const std::string& where) {
  ASSERT_EQ(a.cells, b.cells) << where;
  ASSERT_EQ(a.stones, b.stones) << where;
  for (int view = 0; view < 2; ++view) {
    for (int x = 0; x < a.width; ++x) {
      for (int y = 0; y < a.height; ++y) {
        const int cell = board_index(x, y);
        for (int d = 0; d < 4; ++d)
          ASSERT_EQ(a.keys[view][d][cell], b.keys[view][d][cell])
              << where << " key " << x << "," << y;
        ASSERT_EQ(0, std::memcmp(a.features[view][cell], b.features[view][cell],
                                 sizeof a.features[view][cell]))
            << where << " features " << x << "," << y;
      }
    }
    ASSERT_EQ(0, std::memcmp(a.active_sum[view], b.active_sum[view], sizeof a.active_sum[view]))
        << where;
    ASSERT_EQ(0, std::memcmp(a.stone_sum[view], b.stone_sum[view], sizeof a.stone_sum[view]))
        << where;
  }
}

// Stones placed and taken back in a seeded order, on boards with walls inside (blocked cells)
// and at every edge, give after each change the state that a refresh computes from scratch.
TEST(Net, IncrementalChangesMatchARefresh) {
  // Stops here if the default weights did not load, since every state below is computed from them.
  ASSERT_TRUE(net_weights().loaded);
  struct Case {
    int width, height, blocked;
  };
  // Square and oblong boards in both directions, so that a mix-up of width and height shows. The
  // same two state objects serve all the cases, which also requires net_refresh to leave nothing
  // behind from a board of another size.
  const Case cases[] = {{15, 15, 0}, {20, 20, 0}, {7, 11, 3}, {5, 5, 0}, {20, 9, 6}};
  seed_random(12345);
  auto incremental = std::make_unique<NetState>();
  auto fresh = std::make_unique<NetState>();
  for (const Case& c : cases) {
    CellValue board[MAX_CELLS] = {};
    // Two draws may hit the same cell, so blocked is the largest number of walls, not an exact
    // one.
    for (int b = 0; b < c.blocked; ++b)
      board[board_index(next_random(c.width), next_random(c.height))] = BLOCKED_CELL;
    net_refresh(*incremental, board, c.width, c.height);
    std::vector<int> placed;
    for (int step = 0; step < 60; ++step) {
      const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                " step " + std::to_string(step);
      // The test for an empty list comes first, so no removal is tried, and no random number drawn
      // for it, while the board has no stones. Walls never enter placed and therefore stay for the
      // whole case.
      if (!placed.empty() && next_random(3) == 0) {
        const int pick = static_cast<int>(next_random(static_cast<uint32_t>(placed.size())));
        const int cell = placed[pick];
        placed.erase(placed.begin() + pick);
        // The side has to be read before the cell is cleared, because net_remove needs to be told
        // whose stone left and the board no longer shows it.
        const CellValue side = board[cell];
        board[cell] = EMPTY_CELL;
        // The division and remainder undo board_index, which relies on the index being x *
        // MAX_SIDE + y whatever the board's own height is.
        net_remove(*incremental, board, cell / MAX_SIDE, cell % MAX_SIDE, side);
      } else {
        const int x = static_cast<int>(next_random(c.width));
        const int y = static_cast<int>(next_random(c.height));
        // An occupied or blocked cell uses up the step without a change, so a case makes at most
        // 60 changes. As the colour follows the step's parity, sides need not alternate: stones
        // placed at steps 0 and 2 are both the engine's if step 1 removed or skipped.
        if (board[board_index(x, y)] != EMPTY_CELL) continue;
        const CellValue side = step % 2 == 0 ? ENGINE_STONE : OPPONENT_STONE;
        // The network is told of the stone while the board still has the cell empty.
        // ThePoolsSumTheirKindOfCell writes the board first, so between them the tests hold
        // net_place to the same result in either order.
        net_place(*incremental, board, x, y, side);
        board[board_index(x, y)] = side;
        placed.push_back(board_index(x, y));
      }
      net_refresh(*fresh, board, c.width, c.height);
      expect_same_state(*incremental, *fresh, where);
      // Without this return the loop would go on after a mismatch and report the same divergence
      // again at later steps.
      if (HasFatalFailure()) return;
    }
  }
}

// The 8 rotations and reflections of a square position: the same value to the last bit, and
// each cell's policy logit moves with the cell.
TEST(Net, SymmetricPositionsGetTheSameValueAndMovedPolicy) {
  const int size = 15;
  const int stones[][2] = {{7, 7},  {8, 8}, {8, 6}, {6, 8},  {9, 9},  {5, 9},
                           {10, 4}, {3, 3}, {7, 9}, {14, 0}, {0, 13}, {12, 12}};
  // The low three bits of s pick the symmetry: the swap is applied first, then the two mirrors.
  // For s = 5 the stone (10, 4) is swapped to (4, 10), then x becomes 14 - 4 = 10, giving (10,
  // 10). The order matters, and the same function must serve the stones and the policy cells, or
  // the logits would be looked up in the wrong places.
  auto transform = [&](int s, int x, int y, int& tx, int& ty) {
    if (s & 4) std::swap(x, y);
    if (s & 1) x = size - 1 - x;
    if (s & 2) y = size - 1 - y;
    tx = x;
    ty = y;
  };
  auto state = std::make_unique<NetState>();
  NetValue first{};
  float first_logits[MAX_CELLS];
  for (int s = 0; s < 8; ++s) {
    CellValue board[MAX_CELLS] = {};
    int i = 0;
    for (const auto& stone : stones) {
      int x, y;
      transform(s, stone[0], stone[1], x, y);
      // Colours follow the position in the list, not the coordinates, so a stone keeps its side
      // under each symmetry.
      board[board_index(x, y)] = i++ % 2 == 0 ? OPPONENT_STONE : ENGINE_STONE;
    }
    net_refresh(*state, board, size, size);
    const NetValue value = net_value(*state, ENGINE_STONE);
    float logits[MAX_CELLS];
    net_policy(*state, board, ENGINE_STONE, logits);
    // Symmetry 0 leaves the coordinates as they are, so its results become the reference for the
    // other seven. The sum is checked with a tolerance because it is rounded; the comparisons
    // between symmetries below have none.
    if (s == 0) {
      first = value;
      std::memcpy(first_logits, logits, sizeof logits);
      EXPECT_NEAR(value.win + value.draw + value.loss, 1.0f, 1e-5f);
      continue;
    }
    EXPECT_EQ(first.win, value.win) << "symmetry " << s;
    EXPECT_EQ(first.loss, value.loss) << "symmetry " << s;
    for (int x = 0; x < size; ++x) {
      for (int y = 0; y < size; ++y) {
        int tx, ty;
        transform(s, x, y, tx, ty);
        // The board holds the transformed stones, so emptiness is tested at (tx, ty), while the
        // reference logit is read at the untransformed (x, y).
        if (board[board_index(tx, ty)] != EMPTY_CELL) continue;
        ASSERT_EQ(first_logits[board_index(x, y)], logits[board_index(tx, ty)])
            << "symmetry " << s << " cell " << x << "," << y;
      }
    }
  }
}

// The trainer's own evaluation of a weight set on held-out positions (its fixture file, written
// with it): value and every empty cell's logit agree. Returns the positions compared.
int compare_with_fixture(const std::string& path, NetRule rule) {
  // A file that cannot be opened gives no lines and so a result of 0, which the callers catch by
  // asking for at least 4 positions.
  std::ifstream file(path);
  auto state = std::make_unique<NetState>();
  std::string position_line, logit_line;
  int positions = 0;
  // A position takes two lines, and a last line without its partner ends the loop uncounted.
  while (std::getline(file, position_line) && std::getline(file, logit_line)) {
    std::istringstream in(position_line);
    int width, height;
    double win, draw, loss;
    in >> width >> height >> win >> draw >> loss;
    CellValue board[MAX_CELLS] = {};
    std::string stone;
    int count = 0;
    std::vector<std::pair<int, int>> stones;
    while (in >> stone) {
      // stoi stops at the comma, so "7,8" gives 7 here and the part after the comma gives 8. The
      // comma is required: without one, find returns npos, adding 1 wraps to 0, and y would repeat
      // x.
      const int x = std::stoi(stone);
      const int y = std::stoi(stone.substr(stone.find(',') + 1));
      stones.emplace_back(x, y);
    }
    // The side to move is the engine: the last stone is the opponent's.
    for (auto it = stones.rbegin(); it != stones.rend(); ++it, ++count) {
      // Colours are counted back from the end of the list, so they come out right for odd and even
      // numbers of stones: of three stones the third and first are the opponent's and the second
      // is the engine's.
      board[board_index(it->first, it->second)] = count % 2 == 0 ? OPPONENT_STONE : ENGINE_STONE;
    }
    net_refresh(*state, board, width, height, rule);
    // The state records the rule whose weights it took, so a fallback to another set is named here
    // instead of appearing just as wrong numbers below.
    EXPECT_EQ(state->rule, rule) << path << ": the set is not built in";
    const NetValue value = net_value(*state, ENGINE_STONE);
    EXPECT_NEAR(value.win, win, 2e-5) << position_line;
    EXPECT_NEAR(value.draw, draw, 2e-5) << position_line;
    EXPECT_NEAR(value.loss, loss, 2e-5) << position_line;
    float logits[MAX_CELLS];
    net_policy(*state, board, ENGINE_STONE, logits);
    std::istringstream expected(logit_line);
    int cells = 0;
    // The file lists logits row by row with x running fastest, the other way round from the loops
    // elsewhere in these tests. Occupied cells have no entry, so skipping one must not read a
    // number.
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (board[board_index(x, y)] != EMPTY_CELL) continue;
        double logit;
        // A failed read leaves the stream failed, so every later cell would fail as well;
        // returning here gives one message.
        if (!(expected >> logit)) {
          ADD_FAILURE() << position_line << ": fewer logits than empty cells";
          return positions;
        }
        // The allowed error grows with the logit: for a logit of 10 it is 0.0001 + 0.0001 =
        // 0.0002.
        EXPECT_NEAR(logits[board_index(x, y)], logit, 1e-4 + 1e-5 * std::fabs(logit))
            << position_line << " cell " << x << "," << y;
        ++cells;
      }
    }
    double extra;
    EXPECT_FALSE(expected >> extra) << "more logits than empty cells";
    EXPECT_GT(cells, 0);
    ++positions;
  }
  return positions;
}

// Freestyle's set always, and each rule's own where the program carries one (its weight file and
// fixture beside freestyle's); a rule without one plays freestyle's.
TEST(Net, EachWeightSetMatchesTheTrainersOutputsOnItsFixture) {
  const std::string data = std::string(LORVIX_SOURCE_DIR) + "/data/";
  EXPECT_GE(compare_with_fixture(data + "net-fixture.txt", NetRule::freestyle), 4);
  struct Set {
    const char* name;
    NetRule rule;
  };
  for (const Set& set : {Set{"exact5", NetRule::exact_five}, Set{"renju", NetRule::renju},
                         Set{"caro", NetRule::caro}}) {
    const bool own = std::ifstream(data + "net-" + set.name + ".bin").good();
    // Comparing addresses tells whether the rule has a set of its own or shares freestyle's. It
    // must agree with the data directory in both directions: a weight file whose rule still shares
    // the set fails, and so does a separate set with no file.
    EXPECT_EQ(&net_weights(set.rule) != &net_weights(), own) << set.name;
    if (own) {
      EXPECT_GE(compare_with_fixture(data + "net-" + set.name + "-fixture.txt", set.rule), 4);
    }
  }
}

// Which set a rule plays, and that a refresh without one follows INFO rule.
TEST(Net, TheRuleChoosesTheWeightSet) {
  struct Case {
    int32_t info_rule;
    NetRule rule;
  };
  // Several numbers may lead to one rule. 9 combines the bits of 8 and 1, and caro is expected, so
  // the 1 that alone selects exact five gives way.
  const Case cases[] = {{0, NetRule::freestyle}, {1, NetRule::exact_five}, {4, NetRule::renju},
                        {2, NetRule::renju},     {8, NetRule::caro},       {9, NetRule::caro}};
  CellValue board[MAX_CELLS] = {};
  board[board_index(7, 7)] = OPPONENT_STONE;
  auto state = std::make_unique<NetState>();
  auto expected = std::make_unique<NetState>();
  for (const Case& c : cases) {
    EXPECT_EQ(net_rule(decode_rule(c.info_rule)), c.rule) << c.info_rule;
    engine_settings.rule = c.info_rule;
    net_refresh(*state, board, 15, 15);
    net_refresh(*expected, board, 15, 15, c.rule);
    // Compared with the other state and not with c.rule, because a rule without its own weights
    // may be recorded as the one it falls back to.
    EXPECT_EQ(state->rule, expected->rule) << c.info_rule;
    EXPECT_EQ(&net_weights(state->rule), &net_weights(c.rule)) << c.info_rule;
    EXPECT_EQ(net_value(*state, ENGINE_STONE).win, net_value(*expected, ENGINE_STONE).win);
  }
  // The setting is global and would otherwise stay at the last case's 9 for tests run afterwards.
  // The checks above are all EXPECT, so a failure still reaches this line.
  engine_settings.rule = 0;
}

// A weight file that is cut short, too long, or of another kind is refused; one with a colour
// input carries its vector after the rest.
TEST(Net, MalformedWeightFilesAreRefused) {
  std::vector<uint8_t> image(lorvix_net_exact_five_data,
                             lorvix_net_exact_five_data + lorvix_net_exact_five_size);
  auto weights = std::make_unique<NetWeights>();
  EXPECT_TRUE(net_load(*weights, image.data(), image.size()));
  EXPECT_FALSE(weights->has_colour);
  EXPECT_EQ(weights->colour[0], 0.0f);
  std::vector<uint8_t> coloured = image;
  // Byte 7 is the last of the eight that name the kind of file. Kind 2 promises a colour vector at
  // the end, so the unchanged length is now too short until the vector is appended.
  coloured[7] = '2';
  EXPECT_FALSE(net_load(*weights, coloured.data(), coloured.size()));
  float colour[NET_FEATURES];
  // Distinct multiples of a quarter, starting at -0.75, are exact as floats, so the vector can be
  // compared byte for byte and a shifted read would show.
  for (int f = 0; f < NET_FEATURES; ++f) colour[f] = 0.25f * static_cast<float>(f - 3);
  const auto* bytes = reinterpret_cast<const uint8_t*>(colour);
  coloured.insert(coloured.end(), bytes, bytes + sizeof colour);
  ASSERT_TRUE(net_load(*weights, coloured.data(), coloured.size()));
  EXPECT_TRUE(weights->has_colour);
  EXPECT_EQ(0, std::memcmp(weights->colour, colour, sizeof colour));
  EXPECT_FALSE(net_load(*weights, image.data(), image.size() - 1));
  // The object held a good set from the coloured file just before, so this shows that a failed
  // load also withdraws the earlier one.
  EXPECT_FALSE(weights->loaded);
  image.push_back(0);
  EXPECT_FALSE(net_load(*weights, image.data(), image.size()));
  // Each fault is undone before the next is made, so that every refusal has a single cause.
  image.pop_back();
  image[0] = 'X';
  EXPECT_FALSE(net_load(*weights, image.data(), image.size()));
  image[0] = 'L';
  image[8] = 64;  // another feature count
  EXPECT_FALSE(net_load(*weights, image.data(), image.size()));
}

// The value's inputs and widths in the header: a file of the first kind rewritten that way loads
// to the same weights; inputs other than the average or its three pools, a colour with the
// pools, widths of none or beyond the widest, or a colour flag that is neither 0 nor 1 are
// refused.
TEST(Net, AWeightFileMayGiveTheValueInputsAndWidthsOfItsOwn) {
  const std::vector<uint8_t> narrow(lorvix_net_exact_five_data,
                                    lorvix_net_exact_five_data + lorvix_net_exact_five_size);
  // Five 32-bit fields after the 8 kind bytes end at byte 28, the narrow header's size. The wide
  // one drops header[2] and gains the value's inputs, two widths and a colour flag, so its eight
  // fields end at 40.
  int32_t header[5];
  std::memcpy(header, narrow.data() + 8, sizeof header);
  ASSERT_EQ(header[2], NET_VALUE_HIDDEN);
  constexpr uint64_t NARROW_HEADER = 28;
  constexpr uint64_t WIDE_HEADER = 40;
  // Rewrites just the header and copies everything behind it unchanged. A caller that asks for
  // other sizes has to replace the value's floats itself, as the three-pool case below does.
  const auto wide_image = [&](int32_t inputs, int32_t hidden1, int32_t hidden2, int32_t colour) {
    std::vector<uint8_t> image = {'L', 'X', 'P', 'N', 'E', 'T', '0', '3'};
    const int32_t wide[8] = {header[0], header[1], inputs,    hidden1,
                             hidden2,   header[3], header[4], colour};
    const auto* bytes = reinterpret_cast<const uint8_t*>(wide);
    image.insert(image.end(), bytes, bytes + sizeof wide);
    image.insert(image.end(), narrow.begin() + NARROW_HEADER, narrow.end());
    return image;
  };
  auto expected = std::make_unique<NetWeights>();
  auto weights = std::make_unique<NetWeights>();
  ASSERT_TRUE(net_load(*expected, narrow.data(), narrow.size()));
  std::vector<uint8_t> image = wide_image(NET_FEATURES, NET_VALUE_HIDDEN, NET_VALUE_HIDDEN, 0);
  ASSERT_TRUE(net_load(*weights, image.data(), image.size()));
  EXPECT_EQ(weights->value_inputs, NET_FEATURES);
  EXPECT_EQ(weights->value_hidden1, NET_VALUE_HIDDEN);
  EXPECT_EQ(weights->value_hidden2, NET_VALUE_HIDDEN);
  EXPECT_FALSE(weights->has_colour);
  EXPECT_EQ(0, std::memcmp(weights->value1_columns, expected->value1_columns,
                           sizeof expected->value1_columns));
  EXPECT_EQ(0, std::memcmp(weights->value2_columns, expected->value2_columns,
                           sizeof expected->value2_columns));
  EXPECT_EQ(0, std::memcmp(weights->value3_weight, expected->value3_weight,
                           sizeof expected->value3_weight));
  EXPECT_EQ(0, std::memcmp(weights->policy_cell_columns, expected->policy_cell_columns,
                           sizeof expected->policy_cell_columns));
  // The three pools and widths 2 and 3, the value's floats numbered in the file's order (each
  // layer by output): read by input, as the value multiplies them.
  constexpr int INPUTS = NET_POOLS * NET_FEATURES;
  const uint64_t features_end = NARROW_HEADER + sizeof(int16_t) * NET_FEATURES * (header[3] + 1);
  // The bytes of the narrow file's three value layers, each with its weights and one bias per
  // output. They are skipped when the policy part is copied behind the new floats.
  const uint64_t narrow_value =
      sizeof(float) * (NET_VALUE_HIDDEN * (NET_FEATURES + 1) +
                       NET_VALUE_HIDDEN * (NET_VALUE_HIDDEN + 1) + 3 * (NET_VALUE_HIDDEN + 1));
  std::vector<float> numbered(2 * (INPUTS + 1) + 3 * (2 + 1) + 3 * (3 + 1));
  for (size_t i = 0; i < numbered.size(); ++i) numbered[i] = static_cast<float>(i + 1);
  image = wide_image(INPUTS, 2, 3, 0);
  // Cuts the image off after the feature table, dropping the old value layers and the policy.
  // Subtracting the narrow header and adding the wide one moves the offset by the 12 bytes between
  // them.
  image.resize(WIDE_HEADER + features_end - NARROW_HEADER);
  const auto* floats = reinterpret_cast<const uint8_t*>(numbered.data());
  image.insert(image.end(), floats, floats + sizeof(float) * numbered.size());
  image.insert(image.end(), narrow.begin() + static_cast<long>(features_end + narrow_value),
               narrow.end());
  ASSERT_TRUE(net_load(*weights, image.data(), image.size()));
  EXPECT_EQ(weights->value_inputs, INPUTS);
  // In the file, output 1 starts after the INPUTS weights of output 0, so input i of it is at
  // INPUTS + i; in memory the input comes first. The chosen input lies in the third pool, which a
  // loader reading one pool would miss.
  EXPECT_EQ(weights->value1_columns[2 * NET_FEATURES + 5][1],
            numbered[INPUTS + 2 * NET_FEATURES + 5]);
  EXPECT_EQ(weights->value1_bias[1], numbered[2 * INPUTS + 1]);
  const int value2 = 2 * (INPUTS + 1);
  // Input 1 of output 2 is at 2 * 2 + 1 = 5 within the layer, and the last bias at 3 * 2 + 2 = 8,
  // the end of its nine floats.
  EXPECT_EQ(weights->value2_columns[1][2], numbered[value2 + 2 * 2 + 1]);
  EXPECT_EQ(weights->value2_bias[2], numbered[value2 + 3 * 2 + 2]);
  const int value3 = value2 + 3 * (2 + 1);
  // Unlike the two layers before it, this one stays indexed by output first, so the file's order
  // is kept.
  EXPECT_EQ(weights->value3_weight[2][1], numbered[value3 + 2 * 3 + 1]);
  EXPECT_EQ(weights->value3_bias[2], numbered[value3 + 3 * 3 + 2]);
  EXPECT_EQ(0, std::memcmp(weights->policy_cell_columns, expected->policy_cell_columns,
                           sizeof expected->policy_cell_columns));
  struct Refused {
    int32_t inputs, hidden1, hidden2, colour;
  };
  for (const Refused& r :
       {Refused{2 * NET_FEATURES, 32, 32, 0}, Refused{INPUTS, 32, 32, 1}, Refused{32, 0, 32, 0},
        Refused{32, 32, NET_VALUE_HIDDEN_MAX + 1, 0}, Refused{32, 32, 32, 2}}) {
    image = wide_image(r.inputs, r.hidden1, r.hidden2, r.colour);
    EXPECT_FALSE(net_load(*weights, image.data(), image.size()))
        << r.inputs << " " << r.hidden1 << " " << r.hidden2 << " " << r.colour;
  }
  image = wide_image(NET_FEATURES, NET_VALUE_HIDDEN, NET_VALUE_HIDDEN, 0);
  image.pop_back();
  EXPECT_FALSE(net_load(*weights, image.data(), image.size()));
}

// Each view's sums hold the leaky features of all its cells, its own stones and the other side's,
// through places and removes.
TEST(Net, ThePoolsSumTheirKindOfCell) {
  CellValue board[MAX_CELLS] = {};
  auto state = std::make_unique<NetState>();
  net_refresh(*state, board, 15, 15, NetRule::freestyle);
  const int moves[][2] = {{7, 7}, {8, 8}, {7, 8}, {0, 0}, {14, 3}, {7, 9}};
  for (int m = 0; m < 6; ++m) {
    const CellValue side = m % 2 == 0 ? ENGINE_STONE : OPPONENT_STONE;
    board[board_index(moves[m][0], moves[m][1])] = side;
    net_place(*state, board, moves[m][0], moves[m][1], side);
  }
  board[board_index(8, 8)] = EMPTY_CELL;
  net_remove(*state, board, 8, 8, OPPONENT_STONE);
  for (int view = 0; view < 2; ++view) {
    const CellValue own = view == 0 ? ENGINE_STONE : OPPONENT_STONE;
    int32_t pools[NET_POOLS][NET_FEATURES] = {};
    for (int x = 0; x < 15; ++x) {
      for (int y = 0; y < 15; ++y) {
        const CellValue value = board[board_index(x, y)];
        // Anything neither empty nor own counts as the other side's, which holds because this
        // board has no blocked cells.
        const int pool = value == EMPTY_CELL ? 0 : value == own ? 1 : 2;
        for (int f = 0; f < NET_FEATURES; ++f) {
          const int32_t feature = state->features[view][board_index(x, y)][f];
          // The leaky step keeps a positive feature and divides a negative one by 8 with a shift:
          // 80 stays 80, -80 becomes -10. It is applied per cell before summing, so it cannot be
          // done on the totals.
          pools[pool][f] += std::max(feature, feature >> 3);
        }
      }
    }
    for (int f = 0; f < NET_FEATURES; ++f) {
      // The state keeps a sum over all cells and one for each kind of stone, so the empty cells'
      // pool is what remains after subtracting the two.
      EXPECT_EQ(state->active_sum[view][f], pools[0][f] + pools[1][f] + pools[2][f]) << view;
      EXPECT_EQ(state->stone_sum[view][0][f], pools[1][f]) << view;
      EXPECT_EQ(state->stone_sum[view][1][f], pools[2][f]) << view;
    }
  }
}

}  // namespace
