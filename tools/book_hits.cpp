// Plays engine-against-engine games from random openings and counts, by move number, how many
// turns each side answered from the opening book. Usage:
//   book_hits ENGINE [GAMES] [SIZE] [TURN_MS] [SEED]
// Openings: 3 to 6 stones placed alternately, each within 3 cells of the centre or of an earlier
// stone and at most 6 cells (5 below 20x20) from the centre, none making a four. Each game gets
// a learning folder of its own, so no answer comes from learning. A turn counts as a book answer
// when the book holds a value for the position that a candidate carries (the engine then plays
// that score level without searching) and the engine's move has that score.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "book/book.h"
#include "book/stored_pick.h"
#include "driver/selfplay_game.h"
#include "eval/apply.h"
#include "game/game.h"
#include "types.h"

namespace {

using Stones = std::vector<std::pair<int, int>>;

// True when the stone at (x, y) of `side` (1 or 2) would leave a five-cell window with four
// stones of that side and an empty cell.
bool makes_four(const std::vector<int>& board, int size, int x, int y, int side) {
  const int steps[4][2] = {{1, 0}, {0, 1}, {1, -1}, {1, 1}};
  for (const auto& step : steps) {
    for (int start = -4; start <= 0; ++start) {
      int own = 0, other = 0;
      bool inside = true;
      for (int i = start; i < start + 5; ++i) {
        const int cx = x + i * step[0], cy = y + i * step[1];
        if (cx < 0 || cx >= size || cy < 0 || cy >= size) {
          inside = false;
          break;
        }
        const int cell = i == 0 ? side : board[cx * size + cy];
        own += cell == side;
        other += cell != 0 && cell != side;
      }
      if (inside && own == 4 && other == 0) return true;
    }
  }
  return false;
}

Stones random_opening(int size) {
  const int centre = size / 2;
  const int reach = size >= 20 ? 6 : 5;
  const int count = 3 + static_cast<int>(next_random(4));
  std::vector<int> board(size * size, 0);
  Stones stones;
  while (static_cast<int>(stones.size()) < count) {
    const int x = centre - reach + static_cast<int>(next_random(2 * reach + 1));
    const int y = centre - reach + static_cast<int>(next_random(2 * reach + 1));
    const int side = static_cast<int>(stones.size()) % 2 + 1;
    bool near = std::abs(x - centre) <= 3 && std::abs(y - centre) <= 3;
    for (const auto& [sx, sy] : stones)
      near = near || (std::abs(x - sx) <= 3 && std::abs(y - sy) <= 3);
    if (board[x * size + y] != 0 || !near || makes_four(board, size, x, y, side)) continue;
    board[x * size + y] = side;
    stones.push_back({x, y});
  }
  return stones;
}

struct BookTally {
  long turns[BOOK_ROWS] = {};
  long book_answers[BOOK_ROWS] = {};
  long other_moves[BOOK_ROWS] = {};  // the book had a move but the engine played another score
};

// Replays the game from each side's view and counts the turns after the opening.
int count_book_answers(const SelfPlayGame& game, Geometry geometry, int opening, BookTally& tally) {
  std::unique_ptr<Position> views[2] = {std::make_unique<Position>(), std::make_unique<Position>()};
  for (const auto& view : views) make_empty_position(*view, geometry, GameRule{}, true);
  int answers = 0;
  for (size_t n = 0; n < game.stones.size(); ++n) {
    const int side = static_cast<int>(n % 2);
    const auto [x, y] = game.stones[n];
    const CandidateList& own = views[side]->engine_candidates;
    if (static_cast<int>(n) >= opening && n >= 1 && n < BOOK_ROWS) {
      tally.turns[n]++;
      const StoredMoves found = book_lookup(own.signature, static_cast<int>(n));
      int book_x = -1, book_y = -1;
      // The draw among equal cells must not disturb the openings' sequence.
      const uint32_t saved = random_state;
      if (found.count > 0) pick_stored_move(own, found, book_x, book_y);
      random_state = saved;
      if (book_x >= 0) {
        const bool same_level =
            own.scores[board_index(book_x, book_y)] == own.scores[board_index(x, y)];
        (same_level ? tally.book_answers : tally.other_moves)[n]++;
        answers += same_level;
      }
    }
    change_cell(*views[side], x, y, ENGINE_STONE);
    change_cell(*views[1 - side], x, y, OPPONENT_STONE);
  }
  return answers;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ENGINE [GAMES] [SIZE] [TURN_MS] [SEED]\n", argv[0]);
    return 2;
  }
  const int games = argc > 2 ? std::atoi(argv[2]) : 100;
  const int size = argc > 3 ? std::atoi(argv[3]) : 20;
  const int turn_ms = argc > 4 ? std::atoi(argv[4]) : 1000;
  seed_random(argc > 5 ? static_cast<uint32_t>(std::atoll(argv[5])) : 1);
  if (!is_valid_size(size, size)) return 2;
  book_init();

  BookTally tally;
  long errors = 0;
  for (int i = 0; i < games; ++i) {
    std::string folder = (std::filesystem::temp_directory_path() / "lorvix-hits-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;
    const std::vector<std::string> info = {
        "INFO timeout_turn " + std::to_string(turn_ms), "INFO timeout_match 1000000000",
        "INFO time_left 1000000000", "INFO max_memory 367001600", "INFO folder " + folder};
    const Stones opening = random_opening(size);
    const SelfPlayGame game =
        play_selfplay_game(argv[1], size, size, info, 60000, nullptr, opening);
    std::filesystem::remove_all(folder);
    const int opening_size = static_cast<int>(opening.size());
    const int answers = count_book_answers(game, make_geometry(size, size), opening_size, tally);
    errors += !game.error.empty();
    std::printf("game %d: opening of %d stones, %d stones in all, winner %s, %d book answers%s%s\n",
                i + 1, opening_size, game.moves,
                game.winner < 0    ? "none"
                : game.winner == 0 ? "first player"
                                   : "second player",
                answers, game.error.empty() ? "" : ", error: ", game.error.c_str());
    std::fflush(stdout);
  }

  std::printf("\nbook answers by move number (%d games, %dx%d, %d ms a turn)\n", games, size, size,
              turn_ms);
  std::printf("move  side     turns  book  share  other\n");
  long side_turns[2] = {0, 0}, side_answers[2] = {0, 0}, other = 0;
  for (int n = 1; n < BOOK_ROWS; ++n) {
    if (tally.turns[n] == 0) continue;
    side_turns[n % 2] += tally.turns[n];
    side_answers[n % 2] += tally.book_answers[n];
    other += tally.other_moves[n];
    if (tally.book_answers[n] == 0 && tally.other_moves[n] == 0) continue;
    std::printf("%4d  %-6s  %5ld  %4ld  %4.0f%%  %5ld\n", n, n % 2 == 0 ? "first" : "second",
                tally.turns[n], tally.book_answers[n],
                100.0 * tally.book_answers[n] / tally.turns[n], tally.other_moves[n]);
  }
  for (int s = 0; s < 2; ++s) {
    std::printf("%s player: %ld of %ld turns after the opening answered from the book\n",
                s == 0 ? "first" : "second", side_answers[s], side_turns[s]);
  }
  std::printf("turns where the book had a move but the engine played another: %ld\n", other);
  std::printf("games with an error: %ld\n", errors);
  return errors == 0 && other == 0 ? 0 : 1;
}
