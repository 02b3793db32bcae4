// Plays engine-against-engine games and prints how long answers took and how much memory the
// engines used. Usage: selfplay [--rule N] [--swap2] ENGINE [GAMES] [WIDTH HEIGHT] [TURN_MS
// MATCH_MS] With TURN_MS and MATCH_MS each side plays on a tournament clock: time_left before every
// move, the real time of each answer taken off, a loss on time past either limit. --rule sends INFO
// rule N and judges the games by it; the summary counts wins by colour (black moves first),
// game lengths and illegal moves (black's forbidden points under renju, moves on taken cells).
// --swap2 opens every game with swap2 (SWAP2BOARD): engine A proposes three stones, engine B
// takes a colour or places two more, A then takes a colour; each game prints the answers, and the
// summary counts the choices and the wins of each colour and of each engine. --games FILE starts
// every game from a random opening (--seed N picks them) and writes each game that ended cleanly
// to FILE as a game-record line, with its number of opening stones to the sidecar file beside it
// (FILE's name with .opening-len.txt for its .txt): training data for any rule. The run ends with
// each colour's time, as solver_match prints it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/selfplay_game.h"
#include "driver/time_use.h"
#include "types.h"

namespace {

// The colour choices of swap2 games and who won them.
struct Swap2Tally {
  int b_swapped = 0, b_played_fourth = 0, b_placed_two = 0;
  int a_swapped = 0, a_played_sixth = 0;
  int wins_by_colour[2] = {0, 0};
  int wins_a = 0, wins_b = 0;
  long longest_answer_ms = 0;

  void count_game(const SelfPlayGame& game) {
    const Swap2Record& record = game.swap2;
    std::printf("  swap2: A %s", record.answers.empty() ? "-" : record.answers[0].c_str());
    for (size_t i = 1; i < record.answers.size(); ++i) {
      std::printf(" | %s %s", i == 1 ? "B" : "A", record.answers[i].c_str());
    }
    const char* a_colour = record.opener_colour == 0   ? "black"
                           : record.opener_colour == 1 ? "white"
                                                       : "none";
    std::printf(" -> A %s, winner %s, longest swap2 answer %ld ms\n", a_colour,
                game.winner < 0                       ? "none"
                : game.winner == record.opener_colour ? "A"
                                                      : "B",
                record.longest_answer_ms);
    if (record.answers.size() >= 2) {
      const std::string& b = record.answers[1];
      if (b == "SWAP") {
        ++b_swapped;
      } else if (b.find(' ') == std::string::npos) {
        ++b_played_fourth;
      } else {
        ++b_placed_two;
      }
    }
    if (record.answers.size() == 3) (record.answers[2] == "SWAP" ? a_swapped : a_played_sixth)++;
    if (game.winner >= 0 && record.opener_colour >= 0) {
      ++wins_by_colour[game.winner];
      (game.winner == record.opener_colour ? wins_a : wins_b)++;
    }
    longest_answer_ms = std::max(longest_answer_ms, record.longest_answer_ms);
  }

  void print() const {
    std::printf(
        "swap2: B swapped %d, played the fourth stone %d, placed the fourth and fifth %d (then A "
        "swapped %d, played the sixth %d); black wins %d, white wins %d; A (opener) wins %d, B "
        "wins %d; longest swap2 answer %ld ms\n",
        b_swapped, b_played_fourth, b_placed_two, a_swapped, a_played_sixth, wins_by_colour[0],
        wins_by_colour[1], wins_a, wins_b, longest_answer_ms);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int32_t rule = 0;
  bool swap2 = false;
  const char* games_path = nullptr;
  uint32_t seed = 1;
  const char* program = argv[0];
  for (;;) {
    if (argc > 2 && std::string(argv[1]) == "--rule") {
      rule = std::atoi(argv[2]);
      argv += 2;
      argc -= 2;
    } else if (argc > 2 && std::string(argv[1]) == "--games") {
      games_path = argv[2];
      argv += 2;
      argc -= 2;
    } else if (argc > 2 && std::string(argv[1]) == "--seed") {
      seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
      argv += 2;
      argc -= 2;
    } else if (argc > 1 && std::string(argv[1]) == "--swap2") {
      swap2 = true;
      ++argv;
      --argc;
    } else {
      break;
    }
  }
  if (argc < 2 || (swap2 && games_path != nullptr)) {
    std::fprintf(stderr,
                 "usage: %s [--rule N] [--swap2 | --games FILE [--seed N]] ENGINE [GAMES] [WIDTH "
                 "HEIGHT] [TURN_MS MATCH_MS]\n",
                 program);
    return 2;
  }
  const int games = argc > 2 ? std::atoi(argv[2]) : 3;
  const int width = argc > 4 ? std::atoi(argv[3]) : 20;
  const int height = argc > 4 ? std::atoi(argv[4]) : 20;
  const bool clocked = argc > 6;
  const MatchClock clock{clocked ? std::atol(argv[5]) : 1000, clocked ? std::atol(argv[6]) : 0};
  std::string folder = (std::filesystem::temp_directory_path() / "lorvix-selfplay-XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  // What tournament managers commonly send.
  const std::vector<std::string> info = {
      "INFO timeout_turn " + std::to_string(clock.turn_ms),
      "INFO timeout_match " + std::to_string(clocked ? clock.match_ms : 1000000000),
      "INFO time_left " + std::to_string(clocked ? clock.match_ms : 1000000000),
      "INFO max_memory 367001600",
      "INFO rule " + std::to_string(rule),
      "INFO folder " + folder};
  std::ofstream games_file, openings_file;
  if (games_path != nullptr) {
    std::string sidecar = games_path;
    if (sidecar.size() > 4 && sidecar.compare(sidecar.size() - 4, 4, ".txt") == 0)
      sidecar.resize(sidecar.size() - 4);
    sidecar += ".opening-len.txt";
    games_file.open(games_path, std::ios::app);
    openings_file.open(sidecar, std::ios::app);
    if (!games_file || !openings_file) {
      std::fprintf(stderr, "cannot write %s or %s\n", games_path, sidecar.c_str());
      return 1;
    }
    seed_random(seed);
  }
  long longest = 0, peak = 0;
  int forfeits = 0, black_wins = 0, white_wins = 0, illegal = 0, total_moves = 0;
  int shortest = 0, longest_game = 0;
  Swap2Tally tally;
  TimeUse time[2];  // black's, white's
  for (int i = 0; i < games; ++i) {
    const std::vector<std::pair<int, int>> opening =
        games_path != nullptr ? random_opening(width, height, next_random)
                              : std::vector<std::pair<int, int>>{};
    SelfPlayGame game = swap2 ? play_swap2_game(argv[1], width, height, info, 600000,
                                                clocked ? &clock : nullptr, rule)
                              : play_selfplay_game(argv[1], width, height, info, 600000,
                                                   clocked ? &clock : nullptr, opening, rule);
    black_wins += game.winner == 0;
    white_wins += game.winner == 1;
    illegal += game.forbidden_moves + (game.error.rfind("illegal move", 0) == 0);
    total_moves += game.moves;
    if (i == 0 || game.moves < shortest) shortest = game.moves;
    if (game.moves > longest_game) longest_game = game.moves;
    std::printf(
        "game %d: %d moves, winner %d, longest answer %ld ms, peak memory %ld / %ld kB%s%s\n",
        i + 1, game.moves, game.winner, game.longest_answer_ms, game.peak_memory_kb[0],
        game.peak_memory_kb[1], game.error.empty() ? "" : ", error: ", game.error.c_str());
    if (clocked) {
      std::printf("  clock: longest answer %ld / %ld ms, time left %ld / %ld ms%s\n",
                  game.longest_side_answer_ms[0], game.longest_side_answer_ms[1],
                  game.time_left_ms[0], game.time_left_ms[1],
                  game.lost_on_time >= 0 ? ", LOST ON TIME" : "");
      forfeits += game.lost_on_time >= 0;
    }
    if (swap2) tally.count_game(game);
    for (int colour = 0; colour < 2; ++colour)
      add_time_use(time[colour], game, colour, clocked ? &clock : nullptr,
                   clock.turn_ms - MANAGER_LATENCY_MS);
    // A game cut short (an error, a time forfeit) or lost by a forbidden move teaches nothing.
    if (games_path != nullptr && game.error.empty() && game.lost_on_time < 0 &&
        game.forbidden_moves == 0) {
      games_file << game_record_line(width, height, game) << '\n' << std::flush;
      openings_file << opening.size() << '\n' << std::flush;
    }
    std::fflush(stdout);
    if (game.longest_answer_ms > longest) longest = game.longest_answer_ms;
    for (long kb : game.peak_memory_kb) peak = kb > peak ? kb : peak;
  }
  std::printf("longest answer: %ld ms, peak engine memory: %ld kB", longest, peak);
  if (clocked) std::printf(", time forfeits: %d of %d games", forfeits, games);
  std::printf("\n");
  std::printf(
      "rule %d: black wins %d, white wins %d, undecided %d; moves per game %d to %d, mean "
      "%.1f; illegal moves %d\n",
      rule, black_wins, white_wins, games - black_wins - white_wins, shortest, longest_game,
      games > 0 ? static_cast<double>(total_moves) / games : 0.0, illegal);
  if (swap2) tally.print();
  for (int colour = 0; colour < 2; ++colour) {
    std::printf("%s\n",
                time_use_line(colour == 0 ? "black" : "white", summarize_time_use(time[colour]),
                              clock.turn_ms - MANAGER_LATENCY_MS)
                    .c_str());
  }
  std::filesystem::remove_all(folder);
  return 0;
}
