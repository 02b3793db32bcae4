// Complete games of the engine against itself under each rule on 15x15, replayed stone by stone
// by the tests' own referee: every move legal, every decided game ended by a real win.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bookgen/game_records.h"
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

    // The game's record line, as training reads it, gives the game back.
    std::vector<RecordProblem> problems;
    int read = 0;
    read_game_records(
        game_record_line(15, 15, game), {},
        [&](const GameRecord& record) {
          ++read;
          EXPECT_EQ(record.width, 15);
          EXPECT_EQ(record.stone_count, static_cast<int>(game.stones.size()));
          EXPECT_EQ(record.claimed_result, game.winner == 0 ? 'B' : game.winner == 1 ? 'W' : 'D');
          for (int i = 0; i < record.stone_count; ++i) {
            EXPECT_EQ(record.xs[i], game.stones[i].first);
            EXPECT_EQ(record.ys[i], game.stones[i].second);
          }
        },
        problems);
    EXPECT_EQ(read, 1);
    EXPECT_TRUE(problems.empty());
  }
}

// Openings of 3 to 5 stones on distinct cells within 3 of the centre, or anywhere on a board too
// small for that; a fixed seed gives the same ones.
TEST(RandomOpening, DistinctStonesNearTheCentre) {
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{20, 20}, Case{15, 15}, Case{12, 7}, Case{5, 5}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    seed_random(11);
    std::vector<std::pair<int, int>> first;
    for (int n = 0; n < 50; ++n) {
      const auto stones = random_opening(c.width, c.height, next_random);
      if (n == 0) first = stones;
      ASSERT_GE(stones.size(), 3u);
      ASSERT_LE(stones.size(), 5u);
      for (size_t i = 0; i < stones.size(); ++i) {
        const auto [x, y] = stones[i];
        EXPECT_LE(std::abs(x - c.width / 2), 3);
        EXPECT_LE(std::abs(y - c.height / 2), 3);
        EXPECT_TRUE(x >= 0 && x < c.width && y >= 0 && y < c.height);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(stones[j], stones[i]);
      }
    }
    seed_random(11);
    EXPECT_EQ(random_opening(c.width, c.height, next_random), first);
  }
}

}  // namespace
