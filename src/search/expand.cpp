#include "search/expand.h"

#include <array>
#include <cstdint>

#include "eval/candidates.h"
#include "eval/threats.h"
#include "rules/rules.h"
#include "search/node.h"

namespace {

// Move codes by board index, so that the walks over rings and threat orders need no division.
constexpr auto MOVE_OF_INDEX = [] {
  std::array<MoveCode, MAX_CELLS> moves{};
  for (int index = 0; index < MAX_CELLS; ++index)
    moves[index] = static_cast<MoveCode>(index / MAX_SIDE | (index % MAX_SIDE) << 8);
  return moves;
}();

// A cell of the threat order is a cell number of the board.
int8_t class_of(const ThreatList& threats, const int16_t* indexes, int cell) {
  return threats.classes[indexes[cell]];
}

// Length of the threat sequence at the front of the threat order: its class groups up to and
// including the first even one; 0 when a class of 0 comes first.
int threat_sequence_length(const ThreatList& threats, Geometry geometry) {
  const int16_t* indexes = cell_board_indexes(geometry);
  const int cells = cell_count(geometry);
  int position = 0;
  while (position < cells) {
    const int8_t group_class = class_of(threats, indexes, threats.threat_order[position]);
    if (group_class <= 0) return 0;
    while (position < cells &&
           class_of(threats, indexes, threats.threat_order[position]) == group_class) {
      ++position;
    }
    if (group_class % 2 == 0) return position;
  }
  return 0;
}

// The entry of a cell named by its board index.
void set_entry_at_index(TreeNode* node, int slot, int index, const CandidateList& candidates) {
  node->entries[slot].move = MOVE_OF_INDEX[index];
  node->entries[slot].score = candidates.scores[index];
}

// With positive scores in non-increasing order the k-th candidate's share of the running sum is
// at most 1 / k, so the ordinary choice never takes more candidates than this.
int share_limit(float min_share) {
  const double share = min_share;
  if (!(share > 1.0 / MAX_CHILDREN)) return MAX_CHILDREN;
  int k = static_cast<int>(1.0 / share);  // then the exact smallest k with 1 / k <= share
  while (k > 1 && 1.0 / (k - 1) <= share) --k;
  while (1.0 / k > share) ++k;
  return k;
}

bool is_entry(const TreeNode* node, MoveCode move) {
  for (int i = 0; i < node->child_count; ++i) {
    if (static_cast<MoveCode>(node->entries[i].move) == move) return true;
  }
  return false;
}

// Each move's share of the total score.
void set_priors(TreeNode* node) {
  for (int i = 0; i < node->child_count; ++i) {
    node->entries[i].prior = static_cast<float>(static_cast<double>(node->entries[i].score) /
                                                static_cast<double>(node->weight_sum));
  }
}

}  // namespace

int threat_sequence_of(const TreeNode& node) {
  if (!node.position->has_threat_lists) return 0;
  return threat_sequence_length(node.position->last_mover == OPPONENT_STONE
                                    ? node.position->engine_threats
                                    : node.position->opponent_threats,
                                node.position->geometry);
}

int expand_node(TreeNode* node, float min_share, float min_ratio, bool keep_forbidden) {
  const bool engine_to_move = node->position->last_mover == OPPONENT_STONE;
  const CandidateList& candidates =
      engine_to_move ? node->position->engine_candidates : node->position->opponent_candidates;
  const ThreatList* threats = nullptr;
  if (node->position->has_threat_lists) {
    threats = engine_to_move ? &node->position->engine_threats : &node->position->opponent_threats;
  }

  node->weight_sum = 0;
  if (candidates.ring_count == 0) {
    // Empty or full board: nothing to choose from.
    node->child_count = 0;
    return 0;
  }

  // Step 1. The best candidate, with the front of the score order that the ordinary choice can
  // reach: later candidates fail the ratio test, and the share test takes no more than
  // share_limit of them (a bound that needs a positive best score).
  const Geometry geometry = node->position->geometry;
  const int16_t* indexes = cell_board_indexes(geometry);
  int16_t leading[MAX_CHILDREN];
  int leading_count = leading_candidates(candidates, min_ratio, share_limit(min_share), leading);
  auto score_at = [&](int rank) { return candidates.scores[leading[rank]]; };
  if (score_at(0) <= 0) {
    leading_count = leading_candidates(candidates, min_ratio, MAX_CHILDREN, leading);
  }
  const int32_t best_score = score_at(0);

  int threat_number = 0;
  int count;
  if (best_score > WIN_THRESHOLD) {
    // Step 2. An immediate win is the only move worth making.
    count = 1;
  } else if (threats != nullptr &&
             (threat_number = threat_sequence_length(*threats, geometry)) > 0) {
    // Step 3. A threat sequence: exactly its cells, never more than the node holds.
    count = threat_number < MAX_CHILDREN ? threat_number : MAX_CHILDREN;
  } else {
    // Step 4. Ordinary choice: as many of the best candidates as carry enough weight.
    int64_t running_sum = best_score;
    count = 1;
    while (count < leading_count) {
      const int32_t score = score_at(count);
      if (!(static_cast<double>(score) / static_cast<double>(running_sum) >
                static_cast<double>(min_share) &&
            static_cast<double>(score) / static_cast<double>(best_score) >
                static_cast<double>(min_ratio))) {
        break;
      }
      running_sum += score;
      ++count;
    }
  }

  // Step 5. Fill the entries.
  int64_t weight_sum = 0;
  for (int i = 0; i < count; ++i) {
    if (threat_number > 0) {
      set_entry_at_index(node, i, indexes[threats->threat_order[i]], candidates);
    } else {
      set_entry_at_index(node, i, leading[i], candidates);
    }
    weight_sum += node->entries[i].score;
  }
  node->child_count = static_cast<int8_t>(count);

  // Step 6. Threat cells the ordinary choice left out.
  if (threats != nullptr && threat_number == 0 && node->entries[0].score <= WIN_THRESHOLD - 1) {
    const int cells = cell_count(geometry);
    for (int position = 0; position < cells && node->child_count < MAX_CHILDREN; ++position) {
      const int index = indexes[threats->threat_order[position]];
      if (threats->classes[index] <= 0) break;
      if (is_entry(node, MOVE_OF_INDEX[index])) continue;
      set_entry_at_index(node, node->child_count, index, candidates);
      weight_sum += node->entries[node->child_count].score;
      ++node->child_count;
    }
  }

  // Step 7. Priors: each move's share of the total score.
  node->weight_sum = static_cast<int32_t>(weight_sum);
  set_priors(node);

  // Step 8. Renju: black's forbidden points are no moves.
  const GameRule& rule = node->position->rule;
  if (rule.renju && !keep_forbidden &&
      rule.black == (engine_to_move ? ENGINE_STONE : OPPONENT_STONE)) {
    drop_forbidden_entries(node);
  }

  // Step 9. A sequence longer than the node's room is announced with its full length.
  return threat_number > MAX_CHILDREN ? threat_number : 0;
}

int keep_entries(TreeNode* node, const bool* keep) {
  int kept = 0;
  int64_t weight_sum = 0;
  for (int i = 0; i < node->child_count; ++i) {
    if (!keep[i]) continue;
    node->entries[kept++] = node->entries[i];
    weight_sum += node->entries[i].score;
  }
  node->child_count = static_cast<int8_t>(kept);
  node->weight_sum = static_cast<int32_t>(weight_sum);
  set_priors(node);
  return kept;
}

void drop_forbidden_entries(TreeNode* node) {
  const Position& position = *node->position;
  const CandidateList& candidates = position.last_mover == OPPONENT_STONE
                                        ? position.engine_candidates
                                        : position.opponent_candidates;
  bool allowed[MAX_CHILDREN] = {};
  for (int i = 0; i < node->child_count; ++i) {
    const MoveCode move = node->entries[i].move;
    allowed[i] = !is_forbidden(position.board, position.geometry,
                               board_index(move_x(move), move_y(move)), position.rule);
  }
  const bool had_entries = node->child_count > 0;
  if (keep_entries(node, allowed) > 0 || !had_entries) return;
  int best = -1;
  for (int x = 0; x < position.geometry.width; ++x) {
    for (int y = 0; y < position.geometry.height; ++y) {
      const int index = board_index(x, y);
      if (position.board[index] != EMPTY_CELL ||
          (best >= 0 && candidates.scores[index] <= candidates.scores[best]) ||
          is_forbidden(position.board, position.geometry, index, position.rule)) {
        continue;
      }
      best = index;
    }
  }
  if (best < 0) return;
  set_entry_at_index(node, 0, best, candidates);
  node->child_count = 1;
  node->weight_sum = node->entries[0].score;
  set_priors(node);
}
