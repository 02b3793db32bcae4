// Plays engine-against-engine games and prints how long answers took and how much memory the
// engines used. Usage: selfplay ENGINE [GAMES] [WIDTH HEIGHT]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/selfplay_driver.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ENGINE [GAMES] [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const int games = argc > 2 ? std::atoi(argv[2]) : 3;
  const int width = argc > 4 ? std::atoi(argv[3]) : 20;
  const int height = argc > 4 ? std::atoi(argv[4]) : 20;
  std::string folder = (std::filesystem::temp_directory_path() / "lorvix-selfplay-XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  // What tournament managers commonly send.
  const std::vector<std::string> info = {"INFO timeout_turn 1000", "INFO timeout_match 1000000000",
                                         "INFO time_left 1000000000", "INFO max_memory 367001600",
                                         "INFO folder " + folder};
  long longest = 0, peak = 0;
  for (int i = 0; i < games; ++i) {
    SelfPlayGame game = play_selfplay_game(argv[1], width, height, info, 60000);
    std::printf(
        "game %d: %d moves, winner %d, longest answer %ld ms, peak memory %ld / %ld kB%s%s\n",
        i + 1, game.moves, game.winner, game.longest_answer_ms, game.peak_memory_kb[0],
        game.peak_memory_kb[1], game.error.empty() ? "" : ", error: ", game.error.c_str());
    if (game.longest_answer_ms > longest) longest = game.longest_answer_ms;
    for (long kb : game.peak_memory_kb) peak = kb > peak ? kb : peak;
  }
  std::printf("longest answer: %ld ms, peak engine memory: %ld kB\n", longest, peak);
  std::filesystem::remove_all(folder);
  return 0;
}
