#include "solver/fours.h"

#include <array>
#include <bit>
#include <chrono>
#include <cstring>

#include "eval/apply.h"
#include "position/position.h"
#include "position/threat_view.h"
#include "solver/solver.h"

namespace {

// Fixed keys of the stones and blocked cells, the same in every run: a cell's key is its number
// scrambled.
constexpr uint64_t scramble(uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  return value ^ (value >> 33);
}
constexpr auto STONE_KEYS = [] {
  std::array<std::array<uint64_t, MAX_CELLS>, 3> keys{};
  for (int side = 0; side < 3; ++side) {
    for (int cell = 0; cell < MAX_CELLS; ++cell) {
      keys[side][cell] = scramble(0x9E3779B97F4A7C15ull * (side * MAX_CELLS + cell + 1));
    }
  }
  return keys;
}();

// Positions with the attacker to move. A win within some number of fours holds for every larger
// number, a failure for every smaller one, so an entry answers later proofs too; the key's salt
// keeps the attackers, rules and board sizes apart.
constexpr int TABLE_BITS = 13;
constexpr uint8_t ENTRY_WIN = 1, ENTRY_FAIL = 2;
struct Entry {
  uint64_t key;
  int16_t cell;
  int8_t depth;
  uint8_t result;
  uint8_t plies;
};
static_assert(sizeof(Entry) == 16);
Entry table[1 << TABLE_BITS];

// Deeper proofs are cut, so that the recursion's stack stays small.
constexpr int DEPTH_CAP = 60;

enum class Outcome : uint8_t { WIN, FAIL, ABORT };

struct Proof {
  Position& position;
  ThreatView& view;
  CellValue attacker;
  CellValue defender;
  bool black_attacks;  // renju, and the attacker is black: it may not play forbidden points
  bool black_defends;
  bool threes;  // the attacker may play open threes too, not only fours
  ProofBudget budget;
  uint64_t key;
  uint64_t salt;
};

void play(Proof& proof, int cell, CellValue side) {
  change_cell(proof.position, cell / MAX_SIDE, cell % MAX_SIDE, side, Update::BOARD, nullptr,
              &proof.view);
  proof.key ^= STONE_KEYS[threat_side_index(side)][cell];
}

void take_back(Proof& proof, int cell, CellValue side) {
  change_cell(proof.position, cell / MAX_SIDE, cell % MAX_SIDE, EMPTY_CELL, Update::BOARD, nullptr,
              &proof.view);
  proof.key ^= STONE_KEYS[threat_side_index(side)][cell];
}

int first_five(const ThreatView& view, CellValue side) {
  const CellSet& fives = view.at_least[threat_side_index(side)][static_cast<int>(CellThreat::FIVE)];
  for (int w = 0; w < (MAX_CELLS + 63) / 64; ++w) {
    if (fives.words[w] != 0) return w * 64 + std::countr_zero(fives.words[w]);
  }
  return -1;
}

// The cells where side makes an open three and no four (a double three first): the threats
// beside the fours.
int three_cells(const ThreatView& view, CellValue side, int16_t* cells) {
  int16_t found[MAX_CELLS];
  const int count = threat_cells(view, side, CellThreat::OPEN_THREE, found);
  int kept = 0;
  for (const CellThreat wanted : {CellThreat::DOUBLE_THREE, CellThreat::OPEN_THREE}) {
    for (int i = 0; i < count; ++i) {
      if (threat_code(view, side, found[i]) == wanted) cells[kept++] = found[i];
    }
  }
  return kept;
}

// Whether the attacker's stone on the empty cell would make a four that no block stops, on a
// board where neither side has a five to make. Two five points are such a four wherever a
// defender's stone can only spoil the point it takes; under caro a stone beyond a five's end can
// shut it as well, so every block is tried. Renju's black counts only a cell that is no forbidden
// point by the patterns alone: a white stone can never make one of those forbidden, so a point
// stays decisive whatever white plays elsewhere.
bool decisive_point(Proof& proof, int cell) {
  ThreatView& view = proof.view;
  const CellThreat code = threat_code(view, proof.attacker, cell);
  if (code != CellThreat::OPEN_FOUR && code != CellThreat::DOUBLE_FOUR) return false;
  if (proof.black_attacks && cell_in(view.maybe_forbidden, cell)) return false;
  if (!proof.position.rule.caro) return true;
  play(proof, cell, proof.attacker);
  int16_t blocks[MAX_CELLS];
  const int block_count = five_blocks(view, proof.position.board, proof.attacker, blocks);
  bool decisive = true;
  for (int i = 0; i < block_count && decisive; ++i) {
    play(proof, blocks[i], proof.defender);
    decisive = has_threat(view, proof.attacker, CellThreat::FIVE);
    take_back(proof, blocks[i], proof.defender);
  }
  take_back(proof, cell, proof.attacker);
  return decisive;
}

// Adds the empty cell to the list unless it is there already.
int add_cell(bool* listed, int16_t* cells, int count, int cell) {
  if (listed[cell] || cell < 0) return count;
  listed[cell] = true;
  cells[count] = static_cast<int16_t>(cell);
  return count + 1;
}

// The cells where a defender's stone may spoil the decisive point: the point itself and the five
// points its stone would make; under caro every empty cell of its four lines, since a five's far
// end can lie beyond a long run.
int spoiling_cells(Proof& proof, int point, bool* listed, int16_t* cells, int count) {
  count = add_cell(listed, cells, count, point);
  const CellValue* board = proof.position.board;
  if (proof.position.rule.caro) {
    const Geometry geometry = proof.position.geometry;
    const int x = point / MAX_SIDE, y = point % MAX_SIDE;
    for (int d = 0; d < 4; ++d) {
      for (const int sense : {-1, 1}) {
        for (int k = 1;; ++k) {
          const int cx = x + sense * k * LINE_DX[d], cy = y + sense * k * LINE_DY[d];
          if (!on_board(geometry, cx, cy)) break;
          if (board[board_index(cx, cy)] == EMPTY_CELL) {
            count = add_cell(listed, cells, count, board_index(cx, cy));
          }
        }
      }
    }
    return count;
  }
  play(proof, point, proof.attacker);
  int16_t fives[MAX_CELLS];
  const int five_count = threat_cells(proof.view, proof.attacker, CellThreat::FIVE, fives);
  take_back(proof, point, proof.attacker);
  for (int i = 0; i < five_count; ++i) count = add_cell(listed, cells, count, fives[i]);
  return count;
}

Outcome attack(Proof& proof, int depth, int& best, int& plies);

// Defender to move after an open three: neither side has a five to make, and the attacker has
// decisive points (a four no block stops). Whatever the defender plays, the attacker then plays
// such a point and wins, unless the defender's move makes a four of its own (the attacker must
// answer it) or takes away every decisive point: those are the replies to try, and every one
// must lose. The line against a reply not tried is the point, the block and the five.
Outcome defend_three(Proof& proof, int depth, int& plies) {
  if (depth <= 0) return Outcome::FAIL;
  ThreatView& view = proof.view;
  // A defender that can make two five points at once next move is not answered by a three;
  // taken as no proof even where its point turns out forbidden or blockable.
  if (has_threat(view, proof.defender, CellThreat::OPEN_FOUR)) return Outcome::FAIL;
  int16_t points[MAX_CELLS];
  int point_count = 0;
  int16_t found[MAX_CELLS];
  const int found_count = threat_cells(view, proof.attacker, CellThreat::OPEN_FOUR, found);
  for (int i = 0; i < found_count; ++i) {
    if (decisive_point(proof, found[i])) points[point_count++] = found[i];
  }
  if (point_count == 0) return Outcome::FAIL;

  bool listed[MAX_CELLS] = {};
  int16_t replies[MAX_CELLS];
  int reply_count = 0;
  int16_t fours[MAX_CELLS];
  const int four_count = four_cells(view, proof.defender, fours);
  for (int i = 0; i < four_count; ++i) {
    if (proof.black_defends && view_forbidden(view, proof.position.board, fours[i])) continue;
    reply_count = add_cell(listed, replies, reply_count, fours[i]);
  }
  // The fours are tried first: one that refutes the three spares weighing the spoiling cells.
  int longest = 3;
  const auto answer = [&](int from) {
    for (int i = from; i < reply_count; ++i) {
      play(proof, replies[i], proof.defender);
      int line = 0, unused = -1;
      const Outcome outcome = attack(proof, depth, unused, line);
      take_back(proof, replies[i], proof.defender);
      if (outcome != Outcome::WIN) return outcome;
      if (line > longest) longest = line;
    }
    return Outcome::WIN;
  };
  const int fours_tried = reply_count;
  Outcome outcome = answer(0);
  if (outcome != Outcome::WIN) return outcome;
  // Each spoiling cell is a reply when no decisive point survives it.
  int16_t spoilers[MAX_CELLS];
  bool spoiler_listed[MAX_CELLS] = {};
  int spoiler_count = 0;
  for (int i = 0; i < point_count; ++i) {
    spoiler_count = spoiling_cells(proof, points[i], spoiler_listed, spoilers, spoiler_count);
  }
  for (int i = 0; i < spoiler_count; ++i) {
    const int cell = spoilers[i];
    if (listed[cell]) continue;
    if (proof.black_defends && view_forbidden(view, proof.position.board, cell)) continue;
    if (over_budget(proof.budget)) return Outcome::ABORT;
    play(proof, cell, proof.defender);
    bool survives = false;
    for (int j = 0; j < point_count && !survives; ++j) {
      survives = points[j] != cell && decisive_point(proof, points[j]);
    }
    take_back(proof, cell, proof.defender);
    if (!survives) reply_count = add_cell(listed, replies, reply_count, cell);
  }

  outcome = answer(fours_tried);
  if (outcome != Outcome::WIN) return outcome;
  plies = 1 + longest;
  return Outcome::WIN;
}

Outcome defend(Proof& proof, int depth, int& plies);

// Attacker to move, with depth fours left. Step by step as the definition goes: a five wins;
// two fives of the defender cannot both be blocked, one must be blocked by a four.
Outcome attack(Proof& proof, int depth, int& best, int& plies) {
  if (over_budget(proof.budget)) return Outcome::ABORT;
  ThreatView& view = proof.view;
  if (has_threat(view, proof.attacker, CellThreat::FIVE)) {
    best = first_five(view, proof.attacker);
    plies = 1;
    return Outcome::WIN;
  }
  if (depth <= 0) return Outcome::FAIL;
  const int defender_fives = threat_count(view, proof.defender, CellThreat::FIVE);
  if (defender_fives >= 2) return Outcome::FAIL;

  const uint64_t key = proof.key ^ proof.salt;
  Entry& entry = table[key & ((1u << TABLE_BITS) - 1)];
  if (entry.key == key) {
    if (entry.result == ENTRY_WIN && entry.depth <= depth) {
      best = entry.cell;
      plies = entry.plies;
      return Outcome::WIN;
    }
    if (entry.result == ENTRY_FAIL && entry.depth >= depth) return Outcome::FAIL;
  }

  int16_t moves[MAX_CELLS];
  int move_count = 0;
  if (defender_fives == 1) {
    // Among fours only a block that makes a four keeps the initiative; among threats an open
    // three still standing may carry on after any.
    int16_t blocks[MAX_CELLS];
    const int block_count = five_blocks(view, proof.position.board, proof.defender, blocks);
    for (int i = 0; i < block_count; ++i) {
      if (proof.threes || makes_four(threat_code(view, proof.attacker, blocks[i]))) {
        moves[move_count++] = blocks[i];
      }
    }
  } else {
    move_count = four_cells(view, proof.attacker, moves);
    // An open three needs a further move for the four it threatens: none at the last depth.
    if (proof.threes && depth >= 2)
      move_count += three_cells(view, proof.attacker, moves + move_count);
  }
  for (int i = 0; i < move_count; ++i) {
    const int move = moves[i];
    if (proof.black_attacks && view_forbidden(view, proof.position.board, move)) continue;
    play(proof, move, proof.attacker);
    int reply_plies = 0;
    const Outcome outcome = defend(proof, depth - 1, reply_plies);
    take_back(proof, move, proof.attacker);
    if (outcome == Outcome::ABORT) return outcome;
    if (outcome == Outcome::WIN) {
      best = move;
      plies = 1 + reply_plies;
      entry = Entry{key, static_cast<int16_t>(move), static_cast<int8_t>(depth), ENTRY_WIN,
                    static_cast<uint8_t>(plies < 255 ? plies : 255)};
      return Outcome::WIN;
    }
  }
  entry = Entry{key, -1, static_cast<int8_t>(depth), ENTRY_FAIL, 0};
  return Outcome::FAIL;
}

// Defender to move after the attacker's four: a five of its own wins for it; else every block
// that stops every five of the attacker must lose. A block that leaves one lets the five follow.
Outcome defend(Proof& proof, int depth, int& plies) {
  if (over_budget(proof.budget)) return Outcome::ABORT;
  ThreatView& view = proof.view;
  if (has_threat(view, proof.defender, CellThreat::FIVE)) return Outcome::FAIL;
  const int fives = threat_count(view, proof.attacker, CellThreat::FIVE);
  if (fives == 0) return proof.threes ? defend_three(proof, depth, plies) : Outcome::FAIL;
  // The longest line below: a block that stops nothing and the five are two stones more.
  int longest = 1;
  if (fives >= 2 && !proof.position.rule.caro) {
    plies = 1 + longest;
    return Outcome::WIN;
  }
  int16_t blocks[MAX_CELLS];
  const int block_count = five_blocks(view, proof.position.board, proof.attacker, blocks);
  for (int i = 0; i < block_count; ++i) {
    const int block = blocks[i];
    if (proof.black_defends && view_forbidden(view, proof.position.board, block)) continue;
    play(proof, block, proof.defender);
    Outcome outcome = Outcome::WIN;
    int line = 1, unused = -1;
    if (!has_threat(view, proof.attacker, CellThreat::FIVE)) {
      outcome = attack(proof, depth, unused, line);
    }
    take_back(proof, block, proof.defender);
    if (outcome != Outcome::WIN) return outcome;
    if (line > longest) longest = line;
  }
  plies = 1 + longest;
  return Outcome::WIN;
}

}  // namespace

namespace {

// One proof from the position as it stands, fours alone or with threes.
FoursResult run_proof(Position& position, ThreatView& view, CellValue attacker,
                      const FoursLimits& limits, bool threes) {
  // Every page of the table is written at the first proof, so that the process does not grow
  // later, after the search has measured it.
  static const bool table_written = [] {
    std::memset(static_cast<void*>(table), 0, sizeof table);
    return true;
  }();
  (void)table_written;
  const GameRule& rule = position.rule;
  Proof proof{position, view,  attacker, other_side(attacker),
              false,    false, threes,   {0, limits.max_nodes, limits.deadline, limits.stop, false},
              0,        0};
  proof.black_attacks = rule.renju && attacker == rule.black;
  proof.black_defends = rule.renju && proof.defender == rule.black;
  for (int x = 0; x < position.geometry.width; ++x) {
    for (int y = 0; y < position.geometry.height; ++y) {
      const CellValue value = position.board[board_index(x, y)];
      if (value == ENGINE_STONE || value == OPPONENT_STONE) {
        proof.key ^= STONE_KEYS[threat_side_index(value)][board_index(x, y)];
      } else if (value == BLOCKED_CELL) {
        proof.key ^= STONE_KEYS[2][board_index(x, y)];
      }
    }
  }
  proof.salt = scramble(
      (static_cast<uint64_t>(threat_side_index(attacker)) |
       static_cast<uint64_t>(rule.exact_five) << 1 | static_cast<uint64_t>(rule.renju) << 2 |
       static_cast<uint64_t>(rule.caro) << 3 |
       static_cast<uint64_t>(rule.renju && rule.black == ENGINE_STONE) << 4 |
       static_cast<uint64_t>(threes) << 5 | static_cast<uint64_t>(position.geometry.width) << 8 |
       static_cast<uint64_t>(position.geometry.height) << 16) +
      1);
  const CellValue last_mover = position.last_mover;
  int best = -1, plies = 0;
  const int depth = limits.max_depth < DEPTH_CAP ? limits.max_depth : DEPTH_CAP;
  const Outcome outcome = attack(proof, depth, best, plies);
  position.last_mover = last_mover;
  FoursResult result{};
  result.proven = outcome == Outcome::WIN;
  result.exhausted = outcome == Outcome::ABORT;
  result.cell = result.proven ? best : -1;
  result.nodes = proof.budget.nodes;
  result.plies = result.proven ? plies : 0;
  return result;
}

}  // namespace

FoursResult prove_fours(Position& position, ThreatView& view, CellValue attacker,
                        const FoursLimits& limits) {
  return run_proof(position, view, attacker, limits, false);
}

FoursResult prove_threats(Position& position, ThreatView& view, CellValue attacker,
                          const FoursLimits& limits) {
  return run_proof(position, view, attacker, limits, true);
}
