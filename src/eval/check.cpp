/*
 * Recomputes a position's scores, threat classes and list bookkeeping from its board and reports
 * the first value that differs from what is stored. check_evaluation drives this: for each board
 * cell it compares the stored values with the two reference functions, then it compares the stone
 * count and the signatures, and last it has check_ring and check_threat_order examine the lists'
 * own structure. An empty string means agreement, so a check stops as soon as there is text to
 * return. rescore_cell_on_line stands apart: it writes to the position, adjusting one cell's
 * scores for one line.
 */
#include "eval/check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "eval/candidates.h"
#include "eval/score.h"
#include "eval/tables.h"
#include "eval/threats.h"
#include "position/position.h"
#include "rules/rules.h"

namespace {

// Unit steps of the four lines, the two orthogonal ones first. The code below depends on that
// order: d < 2 picks the orthogonal weights, and direction >= 2 the diagonal increments.
constexpr int DX[4] = {1, 0, 1, 1};
constexpr int DY[4] = {0, 1, -1, 1};

// The on-board cells of the line through (x, y) within reach steps, lowest step first, and
// the position of (x, y) among them.
std::vector<CellValue> line_cells(const CellValue* board, Geometry geometry, int x, int y, int d,
                                  int reach, int& centre) {
  std::vector<CellValue> cells;
  centre = -1;
  for (int i = -reach; i <= reach; ++i) {
    int cx = x + i * DX[d], cy = y + i * DY[d];
    if (!on_board(geometry, cx, cy)) continue;
    if (i == 0) centre = static_cast<int>(cells.size());
    cells.push_back(board[board_index(cx, cy)]);
  }
  return cells;
}

std::string describe(const char* what, int x, int y, long long got, long long expected) {
  return std::string(what) + " at (" + std::to_string(x) + "," + std::to_string(y) +
         "): " + std::to_string(got) + ", expected " + std::to_string(expected);
}

// Takes the scores as stored and tests whether signature, bands, keys and counters fit them;
// whether the scores themselves are right is for check_evaluation to find.
std::string check_ring(const CandidateList& list, const CellValue* board, Geometry geometry,
                       const char* side) {
  const int count = cell_count(geometry);
  const std::string name = std::string(side) + " candidates";
  if (list.geometry != geometry) return name + ": the geometry of another board";
  if (list.fill_count != count) return name + ": fill_count " + std::to_string(list.fill_count);
  // Unsigned, because set_cell_score_at keeps the signature modulo 2^32 and a signed sum that
  // overflows would be undefined.
  uint32_t sum = 0;
  for (int x = 0; x < geometry.width; ++x) {
    for (int y = 0; y < geometry.height; ++y) {
      int32_t score = list.scores[board_index(x, y)];
      if (score >= NOT_CANDIDATE_LIMIT) sum += static_cast<uint32_t>(score);
    }
  }
  if (list.signature != static_cast<int32_t>(sum))
    return name + ": signature " + std::to_string(list.signature) + ", expected " +
           std::to_string(static_cast<int32_t>(sum));
  if (list.ring_count < 0 || list.ring_count > RING_SIZE)
    return name + ": ring_count " + std::to_string(list.ring_count);
  // Candidates: on empty board cells only, in the band of their score, counted by pairs of
  // bands, with distinct keys below the key counter in size.
  std::vector<bool> key_used(1 << 16, false);
  std::vector<int> pairs(BAND_PAIRS, 0);
  int candidates = 0;
  // Scans all MAX_CELLS indices instead of the board's cells, so that a band left at an index
  // outside the geometry is found too. Band 0 marks a cell that is no candidate; it is skipped
  // whatever its score.
  for (int index = 0; index < MAX_CELLS; ++index) {
    const int band = list.bands[index];
    if (band == 0) continue;
    const int x = index / MAX_SIDE, y = index % MAX_SIDE;
    const std::string cell = " at (" + std::to_string(x) + "," + std::to_string(y) + ")";
    if (!on_board(geometry, x, y)) return name + ": candidate off the board" + cell;
    if (board[index] != EMPTY_CELL || list.scores[index] < NOT_CANDIDATE_LIMIT)
      return name + ": occupied candidate" + cell;
    // Finds a band that was not updated along with its score. Score 3 is the float 1.5 * 2, whose
    // bits shifted right by 20 give 1028, and 1028 - 1015 makes band 13.
    if (band != score_band(list.scores[index]))
      return name + ": band " + std::to_string(band) + " for score " +
             std::to_string(list.scores[index]) + cell;
    const int key = list.keys[index];
    // place_key hands out next_key or its negative and then raises the counter, so with next_key
    // at 8 the keys in use lie in -7..7.
    if (key <= -list.next_key || key >= list.next_key)
      return name + ": key " + std::to_string(key) + " beyond its counter" + cell;
    // The offset maps the int16_t range -32768..32767 to 0..65535. Two cells with one key would
    // have no defined order within their score.
    if (key_used[key + 32768]) return name + ": key " + std::to_string(key) + " twice";
    key_used[key + 32768] = true;
    // Two neighbouring bands share a counter, split as by the shifts in set_cell_score_at: bands 8
    // and 9 both count in pair 4.
    ++pairs[band / 2];
    ++candidates;
  }
  for (int pair = 0; pair < BAND_PAIRS; ++pair) {
    if (list.pair_counts[pair] != pairs[pair])
      return name + ": pair " + std::to_string(pair) + " counts " +
             std::to_string(list.pair_counts[pair]) + ", expected " + std::to_string(pairs[pair]);
  }
  if (candidates != list.ring_count)
    return name + ": " + std::to_string(candidates) + " candidates for ring_count " +
           std::to_string(list.ring_count);
  return "";
}

// Reads count entries, each within 0..count-1 and none seen before, which proves a permutation
// without a search for absent cells.
std::string check_threat_order(const ThreatList& list, Geometry geometry, const char* side) {
  const int count = cell_count(geometry);
  const std::string name = std::string(side) + " threats";
  if (list.geometry != geometry) return name + ": the geometry of another board";
  if (list.fill_count != count) return name + ": fill_count " + std::to_string(list.fill_count);
  std::vector<bool> seen(count, false);
  for (int i = 0; i < count; ++i) {
    int k = list.threat_order[i];
    // The range test has to come first: k indexes seen here and threat_pos just below.
    if (k < 0 || k >= count || seen[k])
      return name + ": threat_order[" + std::to_string(i) + "] = " + std::to_string(k);
    seen[k] = true;
    if (list.threat_pos[k] != i)
      return name + ": threat_pos[" + std::to_string(k) +
             "] = " + std::to_string(list.threat_pos[k]) + ", expected " + std::to_string(i);
    // Equal neighbours pass, as the order among cells of one class is free here. The order holds
    // cell numbers while classes are stored by board index, hence the conversion.
    if (i > 0) {
      int before = list.threat_order[i - 1];
      if (list.classes[cell_board_index(geometry, before)] <
          list.classes[cell_board_index(geometry, k)])
        return name + ": threat order rises at index " + std::to_string(i);
    }
  }
  return "";
}

}  // namespace

// Passes the list's own geometry, so the geometry comparison in check_ring cannot fail on this
// path; check_evaluation passes the position's geometry and does test it.
std::string check_candidate_list(const CandidateList& list, const CellValue* board) {
  return check_ring(list, board, list.geometry, "");
}

std::string check_threat_list(const ThreatList& list) {
  return check_threat_order(list, list.geometry, "");
}

// Call it with the stone already on the board but the cell's stored scores still those from before
// it: the window sums read here are the new ones, and the difference from the old ones is added to
// the stored scores.
void rescore_cell_on_line(int cx, int cy, int sx, int sy, int direction, Position& position) {
  const int index = board_index(cx, cy);
  const int32_t engine_score = position.engine_candidates.scores[index];
  const int32_t opponent_score = position.opponent_candidates.scores[index];
  // A win score has replaced the sum of the windows, so there is nothing left to add a difference
  // to; score_cell rebuilds such a cell from all its windows. It also handles an occupied cell.
  if (engine_score > WIN_THRESHOLD || opponent_score > WIN_THRESHOLD ||
      position.board[index] != EMPTY_CELL) {
    score_cell(cx, cy, position);
    return;
  }
  const CellValue* board = position.board;
  const int step = LINE_STEP[direction];
  const int stone = direction == 1 ? sy - cy : sx - cx;  // the stone's step from the cell
  const CellValue stone_value = board[board_index(sx, sy)];
  const uint64_t* increments = window_increments[direction >= 2];
  const LineExtents& extents = line_extents(position.geometry, cx, cy);
  const int back = std::min(4, static_cast<int>(extents.back[direction]));
  const int forward = std::min(4, static_cast<int>(extents.forward[direction]));
  // Windows that miss the stone look the same before and after it and cancel out.
  const int first = std::max(-back, stone - 4);
  // A start must keep the window on the board and cover both the cell (start in -4..0) and the
  // stone (start in stone-4..stone). With room on both sides, a stone at step 2 gives the starts
  // -2..0. A stone five steps away gives first = 1 and last = 0, so no window is read and the
  // scores stay as they are.
  const int last = std::min(forward - 4, std::min(stone, 0));
  uint64_t old_windows = 0, new_windows = 0;
  for (int start = first; start <= last; ++start) {
    const CellValue* cell = board + index + start * step;
    const int sum = cell[0] + cell[step] + cell[2 * step] + cell[3 * step] + cell[4 * step];
    new_windows += increments[sum];
    // Taking the stone's value out of the sum gives the window as it was before the move: for an
    // engine stone, a new sum of 3 was 2.
    old_windows += increments[sum - stone_value];
  }
  store_line_rescore(index, engine_score, opponent_score, old_windows, new_windows, position);
}

// Adds up the same increments as score_cell, but from window_weights directly and not from the
// packed tables, so tables that no longer match the weights show up as a difference.
void reference_cell_scores(const CellValue* board, Geometry geometry, const GameRule& rule, int x,
                           int y, int32_t& engine_score, int32_t& opponent_score) {
  if (board[board_index(x, y)] != EMPTY_CELL) {
    engine_score = opponent_score = OCCUPIED_SCORE;
    return;
  }
  const WindowWeights& w = window_weights;
  int32_t engine = 1, opponent = 1;
  bool engine_wins = false, opponent_wins = false;
  for (int d = 0; d < 4; ++d) {
    const int32_t* attack = d < 2 ? w.attack_orthogonal : w.attack_diagonal;
    const int32_t* defence = d < 2 ? w.defence_orthogonal : w.defence_diagonal;
    int centre;
    // With reach 4 the cell sits at index 4 or lower and at most four cells follow it, so each
    // window of five contains it and needs no test.
    std::vector<CellValue> cells = line_cells(board, geometry, x, y, d, 4, centre);
    for (size_t start = 0; start + 5 <= cells.size(); ++start) {
      int sum = 0;
      for (size_t j = start; j < start + 5; ++j) sum += cells[j];
      // The units digit counts engine stones and the tens digit opponent stones. A sum of 12 holds
      // both sides, matches none of the branches below and adds nothing.
      int u = sum % 10, t = (sum / 10) % 10;
      // A five-window adds nothing to its side's sum: the five wins, or the rule refuses it.
      if (u == 4 && t == 0) {
        engine_wins = true;
        // The other side still gets its defence value, which counts if the rule refuses the five.
        opponent += defence[u];
        continue;
      }
      if (t == 4 && u == 0) {
        opponent_wins = true;
        engine += defence[t];
        continue;
      }
      if (u == 0 && t == 0) {
        engine += attack[1];
        opponent += attack[1];
      } else if (t == 0) {
        // The gain from one more stone in the window. With two engine stones on an orthogonal line
        // the engine gets 13419 - 6447 = 6972 and the opponent defence[2] = 1481.
        engine += attack[u + 1] - attack[u];
        opponent += defence[u];
      } else if (u == 0) {
        opponent += attack[t + 1] - attack[t];
        engine += defence[t];
      }
    }
  }
  const int index = board_index(x, y);
  // The rule is asked once per side, after all the windows and only if one of them completes a
  // five. A refused five leaves the plain sum.
  engine_score =
      engine_wins && makes_win(board, geometry, index, ENGINE_STONE, rule) ? WIN_SCORE : engine;
  opponent_score = opponent_wins && makes_win(board, geometry, index, OPPONENT_STONE, rule)
                       ? WIN_SCORE
                       : opponent;
}

// Gathers facts from all four lines first and picks the classes afterwards, since one line's
// threat can outrank another's.
void reference_cell_classes(const CellValue* board, Geometry geometry, const GameRule& rule, int x,
                            int y, int8_t& engine_class, int8_t& opponent_class) {
  engine_class = opponent_class = THREAT_NONE;
  if (board[board_index(x, y)] != EMPTY_CELL) return;
  // counts[side][stones]: windows through the cell with that many stones of side and none of
  // the other, per line; runs[side]: longest run of unchanged windows holding three of side.
  bool two[2] = {false, false}, three[2] = {false, false}, four[2] = {false, false};
  int best_run[2] = {0, 0};
  for (int d = 0; d < 4; ++d) {
    int centre;
    // Reach 5, one more than for scores, because runs also count windows beside the cell. With
    // stones at 2, 3 and 4 and the cell at 1, the third window ends at 6, five steps away; reach 4
    // would see a run of two.
    std::vector<CellValue> cells = line_cells(board, geometry, x, y, d, 5, centre);
    int twos[2] = {0, 0};
    int run = 0;
    for (size_t start = 0; start + 5 <= cells.size(); ++start) {
      int sum = 0;
      for (size_t j = start; j < start + 5; ++j) sum += cells[j];
      int stones[2] = {sum % 10, (sum / 10) % 10};
      bool same_as_before =
          start > 0 && cells[start - 1] == EMPTY_CELL && cells[start + 4] == EMPTY_CELL;
      // Moving the window by one drops one cell and takes in another; if both are empty, it holds
      // the same stones. Three stones in a row with two empty cells on each side give a run of
      // three.
      run = same_as_before ? run + 1 : 1;
      bool through = static_cast<int>(start) <= centre && centre <= static_cast<int>(start) + 4;
      for (int side = 0; side < 2; ++side) {
        if (stones[1 - side] != 0) continue;
        if (stones[side] == 3 && run > best_run[side]) best_run[side] = run;
        // The run above counts windows that miss the cell as well; twos, threes and fours need the
        // cell inside the window.
        if (!through) continue;
        if (stones[side] == 2) ++twos[side];
        if (stones[side] == 3) three[side] = true;
        if (stones[side] == 4) four[side] = true;
      }
    }
    // The two windows must lie on one line: a single window on each of two lines does not count.
    for (int side = 0; side < 2; ++side)
      if (twos[side] >= 2) two[side] = true;
  }
  const int index = board_index(x, y);
  // Clearing a refused four removes both the win for its side and the block for the other, as the
  // loop below reads the same flag for both.
  four[0] = four[0] && makes_win(board, geometry, index, ENGINE_STONE, rule);
  four[1] = four[1] && makes_win(board, geometry, index, OPPONENT_STONE, rule);
  int8_t result[2];
  for (int side = 0; side < 2; ++side) {
    int other = 1 - side;
    // Later tests overwrite earlier ones, so the list runs from the weakest claim to the
    // strongest. This is the if chain of classify_threats read backwards, and the two must change
    // together.
    int8_t c = THREAT_NONE;
    if (two[side]) c = THREAT_THREE;
    if (best_run[other] >= 2) c = THREAT_ANSWER_TWO;
    if (best_run[other] >= 3) c = THREAT_ANSWER_THREE;
    if (three[side]) c = THREAT_FOUR;
    if (four[other]) c = THREAT_BLOCK;
    if (four[side]) c = THREAT_WIN;
    result[side] = c;
  }
  engine_class = result[0];
  opponent_class = result[1];
}

// Values come before structure: a wrong score is reported with its cell, not as the signature
// mismatch it would also cause.
std::string check_evaluation(const Position& position) {
  const CellValue* board = position.board;
  const Geometry geometry = position.geometry;
  int stones = 0;
  uint32_t engine_sum = 0, opponent_sum = 0;
  for (int x = 0; x < geometry.width; ++x) {
    for (int y = 0; y < geometry.height; ++y) {
      const int index = board_index(x, y);
      // Counts each cell that is not empty, whatever it holds.
      if (board[index] != EMPTY_CELL) ++stones;
      int32_t engine, opponent;
      reference_cell_scores(board, geometry, position.rule, x, y, engine, opponent);
      if (position.engine_candidates.scores[index] != engine)
        return describe("engine score", x, y, position.engine_candidates.scores[index], engine);
      if (position.opponent_candidates.scores[index] != opponent)
        return describe("opponent score", x, y, position.opponent_candidates.scores[index],
                        opponent);
      if (engine >= NOT_CANDIDATE_LIMIT) engine_sum += static_cast<uint32_t>(engine);
      if (opponent >= NOT_CANDIDATE_LIMIT) opponent_sum += static_cast<uint32_t>(opponent);
      // Without threat lists the stored classes are not read at all, here or in the order checks
      // at the end.
      if (position.has_threat_lists) {
        int8_t engine_class, opponent_class;
        reference_cell_classes(board, geometry, position.rule, x, y, engine_class, opponent_class);
        if (position.engine_threats.classes[index] != engine_class)
          return describe("engine class", x, y, position.engine_threats.classes[index],
                          engine_class);
        if (position.opponent_threats.classes[index] != opponent_class)
          return describe("opponent class", x, y, position.opponent_threats.classes[index],
                          opponent_class);
      }
    }
  }
  if (position.stone_count != stones)
    return "stone_count " + std::to_string(position.stone_count) + ", board holds " +
           std::to_string(stones);
  if (position.engine_candidates.signature != static_cast<int32_t>(engine_sum))
    return "engine signature " + std::to_string(position.engine_candidates.signature) +
           ", expected " + std::to_string(static_cast<int32_t>(engine_sum));
  if (position.opponent_candidates.signature != static_cast<int32_t>(opponent_sum))
    return "opponent signature " + std::to_string(position.opponent_candidates.signature) +
           ", expected " + std::to_string(static_cast<int32_t>(opponent_sum));
  // Each check runs only while fault is empty, so the first message is the one returned.
  std::string fault = check_ring(position.engine_candidates, board, geometry, "engine");
  if (fault.empty()) fault = check_ring(position.opponent_candidates, board, geometry, "opponent");
  if (fault.empty() && position.has_threat_lists) {
    fault = check_threat_order(position.engine_threats, geometry, "engine");
    if (fault.empty()) fault = check_threat_order(position.opponent_threats, geometry, "opponent");
  }
  return fault;
}
