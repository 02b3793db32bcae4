// Grows the guided search's graph on one position for a long turn and prints, second by second,
// the iterations, the live nodes, the nodes recycled and the process's resident memory: whether
// a long turn still adds to its graph once the memory is full.
// Usage: graph_growth [SECONDS [MEGABYTES]]   (30 s and the tournament's 350 MB by default)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "eval/apply.h"
#include "position/position.h"
#include "search/lean_search.h"
#include "types.h"

namespace {

long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int64_t megabytes = argc > 2 ? std::atoll(argv[2]) : 350;
  // A quiet 20x20 opening, the engine to move.
  static Position position;
  make_empty_position(position, make_geometry(20, 20), GameRule{}, false);
  const int stones[][2] = {{9, 9}, {10, 10}, {11, 9}};
  CellValue side = OPPONENT_STONE;
  for (const auto& stone : stones) {
    change_cell(position, stone[0], stone[1], side);
    side = other_side(side);
  }
  const CellValue to_move = side;
  engine_settings.max_memory = static_cast<int32_t>(megabytes * 1024 * 1024);
  const int64_t graph_bytes = guided_graph_bytes(resident_kb() * 1024);
  static LeanGraph graph;
  lean_graph_reset(graph, graph_bytes);
  std::printf("graph of %lld MB: %u node slots of %zu bytes, %u edge slots of %zu bytes\n",
              static_cast<long long>(graph_bytes >> 20), graph.node_slots, sizeof(LeanNode),
              graph.edge_slots, sizeof(LeanEdge));
  std::printf("%4s %12s %12s %12s %12s %10s\n", "s", "iterations", "live nodes", "recycled",
              "live edges", "RSS MB");
  const auto start = std::chrono::steady_clock::now();
  int64_t iterations = 0;
  for (int second = 1; second <= seconds; ++second) {
    SearchLimits limits{};
    limits.time_budget_ms = 1000;
    iterations += run_guided_search(graph, graph_bytes, position, to_move, nullptr, limits);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%4.0f %12lld %12lld %12lld %12lld %10ld\n", elapsed,
                static_cast<long long>(iterations), static_cast<long long>(graph.live_nodes),
                static_cast<long long>(graph.recycled_nodes),
                static_cast<long long>(graph.live_edges), resident_kb() / 1024);
    std::fflush(stdout);
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %ld MB of %lld MB\n", usage.ru_maxrss / 1024,
              static_cast<long long>(megabytes));
  return 0;
}
