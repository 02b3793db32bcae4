// A position with its threat view for the proofs on a walked position, built stone by stone, and
// a proof run on it that checks the position and the view are left exactly as they were.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "eval/apply.h"
#include "position/position.h"
#include "position/threat_view.h"
#include "solver/fours.h"

// A board drawn row by row (y downwards, x across): X the engine's stones, O the opponent's, #
// a blocked cell, . empty; at least 5x5. Returns its geometry.
inline Geometry draw_board(const std::vector<std::string>& rows, CellValue* board) {
  std::memset(board, 0, MAX_CELLS * sizeof(CellValue));
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const char ch = rows[y][x];
      board[board_index(static_cast<int>(x), static_cast<int>(y))] = ch == 'X'   ? ENGINE_STONE
                                                                     : ch == 'O' ? OPPONENT_STONE
                                                                     : ch == '#' ? BLOCKED_CELL
                                                                                 : EMPTY_CELL;
    }
  }
  return make_geometry(std::max<int>(5, static_cast<int>(rows[0].size())),
                       std::max<int>(5, static_cast<int>(rows.size())));
}

// A hand-made case for a proof: a drawn board under a rule (INFO rule and the black side),
// whether the proof holds at the depth, and where a test checks them, its first move and the
// plies to the five.
struct DrawnCase {
  const char* name;
  std::vector<std::string> rows;
  int32_t rule;
  CellValue black;
  bool proven;
  int depth;
  int x = -1, y = -1, plies = 0;
};

struct Walked {
  std::unique_ptr<Position> position = std::make_unique<Position>();
  std::unique_ptr<ThreatView> view = std::make_unique<ThreatView>();
};

inline Walked walked(const CellValue* board, Geometry geometry, const GameRule& rule) {
  Walked w;
  make_empty_position(*w.position, geometry, rule, false);
  for (int x = 0; x < geometry.width; ++x) {
    for (int y = 0; y < geometry.height; ++y) {
      const CellValue value = board[board_index(x, y)];
      if (value != EMPTY_CELL) change_cell(*w.position, x, y, value, Update::BOARD);
    }
  }
  w.position->last_mover = OPPONENT_STONE;
  threat_view_refresh(*w.view, w.position->board, geometry, rule);
  return w;
}

inline void expect_unchanged(const Walked& before_copy, const Walked& after,
                             const std::string& where) {
  const Position& a = *before_copy.position;
  const Position& b = *after.position;
  ASSERT_EQ(std::memcmp(a.board, b.board, sizeof a.board), 0) << where;
  ASSERT_EQ(a.stone_count, b.stone_count) << where;
  ASSERT_EQ(a.last_mover, b.last_mover) << where;
  const ThreatView& v = *before_copy.view;
  const ThreatView& u = *after.view;
  ASSERT_EQ(std::memcmp(v.codes, u.codes, sizeof v.codes), 0) << where;
  ASSERT_EQ(std::memcmp(v.shapes, u.shapes, sizeof v.shapes), 0) << where;
  ASSERT_EQ(std::memcmp(v.at_least, u.at_least, sizeof v.at_least), 0) << where;
  ASSERT_EQ(std::memcmp(v.counts, u.counts, sizeof v.counts), 0) << where;
  ASSERT_EQ(std::memcmp(&v.maybe_forbidden, &u.maybe_forbidden, sizeof v.maybe_forbidden), 0)
      << where;
  ASSERT_EQ(std::memcmp(v.lines, u.lines, sizeof v.lines), 0) << where;
}

// A drawn board (draw_board) walked under a rule given as INFO rule and the black side.
inline Walked walked_drawing(const std::vector<std::string>& rows, int32_t rule_value,
                             CellValue black, CellValue* board) {
  const Geometry geometry = draw_board(rows, board);
  return walked(board, geometry, decode_rule(rule_value, black));
}

using WalkedProof = FoursResult (*)(Position&, ThreatView&, CellValue, const FoursLimits&);

// Proves on a copy kept for comparison afterwards.
inline FoursResult prove_checked(Walked& w, WalkedProof proof, CellValue attacker, int depth,
                                 int64_t nodes, const std::string& where) {
  Walked copy;
  std::memcpy(static_cast<void*>(copy.position.get()), w.position.get(), sizeof(Position));
  *copy.view = *w.view;
  const FoursResult result = proof(*w.position, *w.view, attacker, {depth, nodes});
  expect_unchanged(copy, w, where);
  return result;
}
