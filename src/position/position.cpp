/*
 * Resets, copies and compares positions without evaluating them. A reset leaves the board empty
 * and the lists unfilled, so evaluation must fill them before their contents count. Copies carry
 * the candidate lists whole but the threat lists only on request, and has_threat_lists records
 * whether those may be read.
 */
#include "position/position.h"

#include <cstring>

void init_candidate_list(CandidateList& list, Geometry geometry) {
  for (int32_t& score : list.scores) score = OCCUPIED_SCORE;
  for (int16_t& key : list.keys) key = 0;
  // Band 0 marks a cell as no candidate, which agrees with the zero pair_counts and ring_count.
  for (uint8_t& band : list.bands) band = 0;
  for (uint16_t& count : list.pair_counts) count = 0;
  list.signature = 0;
  list.next_key = 0;
  list.fill_count = 0;
  list.ring_count = 0;
  list.geometry = geometry;
}

// The arrays keep their old contents; they mean nothing until the list is filled.
void init_threat_list(ThreatList& list, Geometry geometry) {
  list.fill_count = 0;
  list.geometry = geometry;
}

void clear_position(Position& position, Geometry geometry, const GameRule& rule,
                    bool with_threat_lists) {
  std::memset(position.board, EMPTY_CELL, sizeof position.board);
  position.hash = 0;
  position.geometry = geometry;
  position.rule = rule;
  position.stone_count = 0;
  position.last_mover = OPPONENT_STONE;
  position.has_threat_lists = with_threat_lists;
  init_candidate_list(position.engine_candidates, geometry);
  init_candidate_list(position.opponent_candidates, geometry);
  init_threat_list(position.engine_threats, geometry);
  init_threat_list(position.opponent_threats, geometry);
}

namespace {

// What a board of the geometry uses of a ThreatList: the order and the positions of its cells,
// every class and the fill count.
void copy_threat_list(ThreatList& to, const ThreatList& from) {
  // A 15 by 15 board has 225 live entries in each of the two ordered arrays. classes is indexed by
  // board_index, which spreads a small board's cells out, so it is copied whole.
  const size_t cells = static_cast<size_t>(cell_count(from.geometry));
  std::memcpy(to.threat_order, from.threat_order, cells * sizeof(int16_t));
  std::memcpy(to.threat_pos, from.threat_pos, cells * sizeof(int16_t));
  std::memcpy(to.classes, from.classes, sizeof to.classes);
  to.fill_count = from.fill_count;
  to.geometry = from.geometry;
}

}  // namespace

void copy_position(Position& to, const Position& from, bool with_threat_lists) {
  std::memcpy(to.board, from.board, sizeof to.board);
  to.hash = from.hash;
  to.stone_count = from.stone_count;
  to.last_mover = from.last_mover;
  // When this ends up false, the target's threat lists keep stale data that must not be read.
  to.has_threat_lists = with_threat_lists && from.has_threat_lists;
  to.geometry = from.geometry;
  to.rule = from.rule;
  to.engine_candidates = from.engine_candidates;
  to.opponent_candidates = from.opponent_candidates;
  if (to.has_threat_lists) {
    copy_threat_list(to.engine_threats, from.engine_threats);
    copy_threat_list(to.opponent_threats, from.opponent_threats);
  }
}

bool boards_equal(const Position& a, const Position& b) {
  for (int x = 0; x < a.geometry.width; ++x) {
    // Each x starts a run of MAX_SIDE cells, of which only the first height are compared. The
    // length is in bytes, so this relies on one-byte cells.
    if (std::memcmp(a.board + x * MAX_SIDE, b.board + x * MAX_SIDE, a.geometry.height) != 0) {
      return false;
    }
  }
  return true;
}
