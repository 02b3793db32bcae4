// Plays one engine-against-engine game at each of several max_memory limits and prints each
// engine's peak resident size against its limit. Usage: memory_limits ENGINE [TURN_MS [LIMIT...]]
// (limits in bytes; 5, 10, 70 and 350 MB by default). A large limit needs long turns to fill.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/selfplay_game.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ENGINE [TURN_MS [LIMIT...]]\n", argv[0]);
    return 2;
  }
  const long turn_ms = argc > 2 ? std::atol(argv[2]) : 1000;
  std::string folder = (std::filesystem::temp_directory_path() / "lorvix-memory-XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  std::printf("%12s %12s %12s %12s %6s\n", "max_memory", "peak kB", "peak kB", "margin kB",
              "moves");
  std::vector<long> limits = {5000000L, 10000000L, 70000000L, 367001600L};
  if (argc > 3) limits.clear();
  for (int i = 3; i < argc; ++i) limits.push_back(std::atol(argv[i]));
  for (long limit : limits) {
    const std::vector<std::string> info = {"INFO timeout_turn " + std::to_string(turn_ms),
                                           "INFO max_memory " + std::to_string(limit),
                                           "INFO folder " + folder};
    SelfPlayGame game = play_selfplay_game(argv[1], 20, 20, info, 600000);
    const long peak = std::max(game.peak_memory_kb[0], game.peak_memory_kb[1]);
    std::printf("%12ld %12ld %12ld %12ld %6d%s%s\n", limit, game.peak_memory_kb[0],
                game.peak_memory_kb[1], limit / 1024 - peak, game.moves,
                game.error.empty() ? "" : "  error: ", game.error.c_str());
    std::fflush(stdout);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
