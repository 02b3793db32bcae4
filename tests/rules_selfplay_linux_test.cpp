// Complete games of the engine against itself under each rule on 15x15, replayed stone by stone
// by the tests' own referee: every move legal, every decided game ended by a real win.
#include <gtest/gtest.h>

#include <string>

#include "driver/selfplay_game.h"
#include "protocol_session.h"
#include "rules/rules.h"
#include "rules_referee.h"
#include "types.h"

namespace {

TEST(RulesSelfPlay, GamesUnderEachRuleAreLegalAndEndOnARealWin) {
  for (int32_t rule : {1, 4, 8}) {
    SCOPED_TRACE("rule " + std::to_string(rule));
    TempFolder folder;
    const SelfPlayGame game = play_selfplay_game(
        engine_path(), 15, 15,
        {"INFO timeout_turn 350", "INFO max_memory 100000000", "INFO rule " + std::to_string(rule),
         "INFO folder " + engine_folder(folder.path)},
        60000, nullptr, {}, rule);
    ASSERT_EQ(game.error, "");
    EXPECT_EQ(game.forbidden_moves, 0);

    // Black is the engine that began (stones 0, 2, ...), ENGINE_STONE here.
    const Geometry geometry = make_geometry(15, 15);
    const GameRule judged = decode_rule(rule, ENGINE_STONE);
    CellValue board[MAX_CELLS] = {};
    for (size_t i = 0; i < game.stones.size(); ++i) {
      const int cell = board_index(game.stones[i].first, game.stones[i].second);
      const CellValue side = i % 2 == 0 ? ENGINE_STONE : OPPONENT_STONE;
      ASSERT_EQ(board[cell], EMPTY_CELL) << "stone " << i;
      if (side == ENGINE_STONE) {
        EXPECT_FALSE(referee::forbidden(board, geometry, cell, judged)) << "stone " << i;
      }
      const bool wins = referee::wins_with(board, geometry, cell, side, judged);
      EXPECT_EQ(wins, i + 1 == game.stones.size() && game.winner >= 0) << "stone " << i;
      board[cell] = side;
    }
    if (game.winner >= 0) {
      EXPECT_EQ(game.winner, static_cast<int>(game.stones.size() - 1) % 2);
      EXPECT_TRUE(game.said_i_win[game.winner]);
      EXPECT_FALSE(game.said_i_win[1 - game.winner]);
    }
    std::printf("rule %d: %d moves, winner %d\n", rule, game.moves, game.winner);
  }
}

}  // namespace
