// Game records turned into book pairs: the same pairs as learning stores when the engine wins the
// game, the same game in every format, and book answers through the protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/learning.h"
#include "book/stored_pick.h"
#include "bookgen/book_build.h"
#include "bookgen/game_records.h"
#include "eval/apply.h"
#include "game/game.h"
#include "protocol_session.h"
#include "search/node.h"
#include "temp_dir.h"

namespace {

struct CorpusGame {
  const char* line;
  int opening_stones;
};

// Lines of the game files with their opening lengths: second player wins on 20x20, first
// player wins on 20x20, first and second player win on 15x15.
const CorpusGame GAMES[] = {
    {"20 20 W 12,12 13,9 11,6 8,9 11,11 10,10 13,11 10,11 10,12 11,12 12,13 9,10 7,8 8,10 11,10 "
     "8,11 8,12 10,9 7,12 7,10 6,10 9,12 6,9 9,9 9,8 11,9 12,9 7,9",
     4},
    {"20 20 B 7,8 9,11 6,10 7,12 6,8 6,11 5,10 7,11 8,11 7,10 7,13 5,12 8,9 6,12 8,12 8,10 5,13 "
     "4,13 3,14 9,9 10,8 9,10 9,12 4,12 3,12 4,11 4,10 3,11 5,11 3,10 8,8 9,8 9,7 7,9 5,8 4,8 5,9 "
     "5,7 8,6 7,7 7,5 11,9 6,4",
     4},
    {"15 15 B 8,9 5,5 4,10 11,11 7,10 4,8 7,8 7,9 9,8 10,7 8,10 8,8 9,10 6,7 6,10 10,10 5,10", 4},
    {"15 15 W 4,6 6,5 4,5 4,8 7,5 6,8 6,4 5,8 3,8 6,9 8,6 9,7 6,6 6,11 6,10 7,10 5,3 4,2 4,7 7,8 "
     "8,8 7,7 7,6 5,6 9,6 10,6 4,4 4,3 7,9 8,9 5,11 4,12 5,12 10,7 9,8 6,7 9,10 8,7",
     5},
};

// The games a text holds; every part of it must read.
std::vector<std::unique_ptr<GameRecord>> read_all(const std::string& text,
                                                  const std::vector<int>& openings = {}) {
  std::vector<std::unique_ptr<GameRecord>> games;
  std::vector<RecordProblem> problems;
  read_game_records(
      text, openings,
      [&](const GameRecord& game) { games.push_back(std::make_unique<GameRecord>(game)); },
      problems);
  for (const RecordProblem& p : problems) ADD_FAILURE() << p.line << ": " << p.message;
  return games;
}

std::unique_ptr<GameRecord> read_one(const std::string& text,
                                     const std::vector<int>& openings = {}) {
  std::vector<std::unique_ptr<GameRecord>> games = read_all(text, openings);
  EXPECT_EQ(games.size(), 1u);
  return games.empty() ? std::make_unique<GameRecord>() : std::move(games[0]);
}

std::vector<BookPair> replay_won(const GameRecord& game) {
  std::vector<BookPair> pairs;
  std::string problem;
  EXPECT_EQ(replay_game(game, pairs, problem), ReplayResult::WON) << problem;
  return pairs;
}

bool same_pairs(const std::vector<BookPair>& a, const std::vector<BookPair>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const BookPair& p, const BookPair& q) {
                      return p.move_number == q.move_number && p.signature == q.signature &&
                             p.move_score == q.move_score;
                    });
}

// Plays the game through the game state with the winner as the engine and returns the book that
// the learning files it wrote make.
std::vector<int32_t> book_from_engine_win(const GameRecord& record) {
  TempDir folder;
  set_learning_folder_value(folder.path.string());
  Game game;
  EXPECT_TRUE(game_init(game, record.width, record.height, 1));
  const int winner = record.sides[record.stone_count - 1];
  static std::vector<Notice> told;
  told.clear();
  const NoticeSink collect = [](const Notice& notice) { told.push_back(notice); };
  for (int i = 0; i < record.stone_count; ++i) {
    if (record.sides[i] == winner) {
      EXPECT_TRUE(apply_own_move(game, record.xs[i], record.ys[i], collect));
    } else {
      EXPECT_TRUE(apply_opponent_move(game, record.xs[i], record.ys[i], collect));
    }
  }
  EXPECT_EQ(told, std::vector<Notice>{{.kind = NoticeKind::ENGINE_WINS}});
  set_learning_folder_value("");
  release_game(game);
  return build_book(folder.path / "pbrain-lorvix");
}

TEST(BookGames, ReplayGivesThePairsThatLearningStoresForTheWinner) {
  for (const CorpusGame& corpus : GAMES) {
    SCOPED_TRACE(corpus.line);
    const std::unique_ptr<GameRecord> game = read_one(corpus.line);
    const std::vector<BookPair> pairs = replay_won(*game);
    // The winner's moves from move number 1 to four before the winning move.
    const int last = game->stone_count - 1;
    std::vector<int32_t> expected_moves, moves;
    for (int i = 1; i <= last - 4; ++i) {
      if (game->sides[i] == game->sides[last]) expected_moves.push_back(i);
    }
    for (const BookPair& p : pairs) moves.push_back(p.move_number);
    EXPECT_EQ(moves, expected_moves);
    EXPECT_EQ(build_book_from_pairs({}, pairs, SIZE_MAX), book_from_engine_win(*game));

    // With the opening given, its stones are replayed but not recorded.
    const std::unique_ptr<GameRecord> with_opening = read_one(corpus.line, {corpus.opening_stones});
    std::vector<BookPair> after_opening;
    for (const BookPair& p : pairs) {
      if (p.move_number >= corpus.opening_stones) after_opening.push_back(p);
    }
    EXPECT_LT(after_opening.size(), pairs.size());
    EXPECT_TRUE(same_pairs(replay_won(*with_opening), after_opening));
  }
}

// The first game as a Piskvork file (counted from 1, CR LF, trailing lines) and as match-runner
// SGF.
std::string as_psq(const GameRecord& game) {
  std::string text = "Piskvorky 20x20, 11:11, 0\r\n";
  for (int i = 0; i < game.stone_count; ++i) {
    text += std::to_string(game.xs[i] + 1) + "," + std::to_string(game.ys[i] + 1) + "," +
            std::to_string(100 * i) + "\r\n";
  }
  return text + "-1\r\nfirst.zip\r\n12engine.zip\r\n-1\r\n";
}

std::string as_sgf(const GameRecord& game) {
  std::string text = "(;FF[4]GM[4]SZ[20]PB[first]PW[second]RE[W+]C[a \\] comment]\n";
  for (int i = 0; i < game.stone_count; ++i) {
    text += std::string(";") + (game.sides[i] == 0 ? "B[" : "W[") + char('a' + game.xs[i]) +
            char('a' + game.ys[i]) + "]";
  }
  return text + ")\n";
}

TEST(BookGames, EveryFormatReadsTheSameGame) {
  const std::unique_ptr<GameRecord> line = read_one(GAMES[0].line);
  const std::vector<BookPair> pairs = replay_won(*line);
  const std::string sgf = as_sgf(*line);
  const std::vector<std::string> texts = {as_psq(*line), sgf, "\n" + sgf + sgf};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    for (const std::unique_ptr<GameRecord>& game : read_all(text)) {
      ASSERT_EQ(game->width, 20);
      ASSERT_EQ(game->stone_count, line->stone_count);
      EXPECT_TRUE(std::equal(game->xs, game->xs + game->stone_count, line->xs));
      EXPECT_TRUE(std::equal(game->ys, game->ys + game->stone_count, line->ys));
      EXPECT_TRUE(std::equal(game->sides, game->sides + game->stone_count, line->sides));
      EXPECT_TRUE(same_pairs(replay_won(*game), pairs));
    }
  }
  EXPECT_EQ(read_all("\n" + sgf + sgf).size(), 2u);
}

TEST(BookGames, GamesWithoutAFiveGiveNoPairs) {
  // A draw on 15x15, and a game that stops one stone before its five.
  const std::string draw =
      "15 15 D 7,9 8,7 7,7 7,6 8,8 6,6 9,8 7,8 9,7 10,6 9,6 9,9 9,5 9,4 8,6 6,8 6,7 7,5 12,5";
  std::string unfinished = GAMES[2].line;
  unfinished = unfinished.substr(0, unfinished.rfind(' '));
  unfinished[6] = 'W';  // the last stone left is the second player's
  for (const std::string& text :
       {draw, std::string("Piskvorky 15x15, 11:11, 0\n9,10,0\n6,6,0\n5,11,0\n")}) {
    std::vector<BookPair> pairs;
    std::string problem;
    EXPECT_EQ(replay_game(*read_one(text), pairs, problem), ReplayResult::NOT_WON) << text;
    EXPECT_TRUE(pairs.empty());
  }
  std::vector<BookPair> pairs;
  std::string problem;
  EXPECT_EQ(replay_game(*read_one(unfinished), pairs, problem), ReplayResult::ILLEGAL);
  EXPECT_EQ(problem, "the result is W but the last move does not complete five");
  EXPECT_TRUE(pairs.empty());
}

// ---------------------------------------------------------------------------------------------
// Book answers through the protocol.

// The position after the first `stones` stones of a game, seen by the side to move.
std::unique_ptr<Position> position_before(const GameRecord& game, int stones) {
  const int mover = game.sides[stones];
  auto position = std::make_unique<Position>();
  make_empty_position(*position, make_geometry(game.width, game.height), GameRule{}, true);
  for (int i = 0; i < stones; ++i) {
    change_cell(*position, game.xs[i], game.ys[i],
                game.sides[i] == mover ? ENGINE_STONE : OPPONENT_STONE);
  }
  return position;
}

// The score the book's answer carries in the position: the first looked-up value that some
// candidate has; 0 when the book gives no move.
int32_t book_answer_score(const Position& position, int move_number) {
  book_init();
  const StoredMoves found = book_lookup(position.engine_candidates.signature, move_number);
  int x = -1, y = -1;
  if (found.count > 0) pick_stored_move(position.engine_candidates, found, x, y);
  return x < 0 ? 0 : position.engine_candidates.scores[board_index(x, y)];
}

// A turn given a minute: a search would use nearly all of it, a book answer comes at once.
constexpr int LONG_TURN_MS = 60000;

// Sends the position as a BOARD block with the side to move as the engine, up to DONE.
void send_board(ProtocolSession& session, const GameRecord& game, int stones) {
  ASSERT_TRUE(session.start());
  const int mover = game.sides[stones];
  session.exchange("INFO max_memory 100000000", {});  // a bounded graph while it searches
  session.exchange("INFO timeout_turn " + std::to_string(LONG_TURN_MS), {});
  session.exchange("INFO time_left 1000000000", {});
  session.exchange("START " + std::to_string(game.width), {"OK"});
  session.exchange("BOARD", {});
  for (int i = 0; i < stones; ++i) {
    session.exchange(std::to_string(game.xs[i]) + "," + std::to_string(game.ys[i]) + "," +
                         (game.sides[i] == mover ? "1" : "2"),
                     {});
  }
  ASSERT_TRUE(send_line(session.engine, "DONE"));
}

TEST(EngineBook, CorpusPositionIsAnsweredFromTheBookWithoutSearch) {
  // The winner's first move after the opening: 10,10 at move number 5.
  const std::unique_ptr<GameRecord> game = read_one(GAMES[0].line);
  const int stones = GAMES[0].opening_stones + 1;
  const std::unique_ptr<Position> position = position_before(*game, stones);
  const int32_t answer_score = book_answer_score(*position, stones);
  const int32_t* scores = position->engine_candidates.scores;
  const int32_t winner_move_score = scores[board_index(game->xs[stones], game->ys[stones])];
  EXPECT_EQ(answer_score, winner_move_score);

  // The move comes well inside the turn, with no estimate of a search before it.
  ProtocolSession session;
  send_board(session, *game, stones);
  std::string line;
  ASSERT_TRUE(read_line(session.engine, line)) << "no answer";
  int x = -1, y = -1;
  ASSERT_TRUE(parse_move_line(line, x, y)) << line;
  EXPECT_EQ(scores[board_index(x, y)], answer_score) << line;
  session.finish();
}

TEST(EngineBook, PositionOutsideTheBookIsSearched) {
  // The book holds winners' moves: the first position of the loser's that it does not answer.
  const std::unique_ptr<GameRecord> game = read_one(GAMES[0].line);
  int stones = GAMES[0].opening_stones + 2;
  for (; stones < game->stone_count; stones += 2) {
    const int32_t score = book_answer_score(*position_before(*game, stones), stones);
    if (score == 0) break;
  }
  ASSERT_LT(stones, game->stone_count);

  // Still thinking half a second into its minute; END stops the search, which answers its move.
  ProtocolSession session;
  send_board(session, *game, stones);
  std::string line;
  EXPECT_FALSE(read_line(session.engine, line, 500)) << "answered at once: " << line;
  std::vector<std::string> rest;
  ASSERT_TRUE(send_line(session.engine, "END"));
  EXPECT_EQ(finish_engine(session.engine, &rest), 0);
  int x = -1, y = -1;
  ASSERT_FALSE(rest.empty());
  EXPECT_TRUE(parse_move_line(rest.back(), x, y)) << rest.back();
}

}  // namespace
