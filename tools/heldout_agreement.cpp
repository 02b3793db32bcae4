// How often a move choice agrees with the move played, on held-out positions written by
// tools/learn/positions.py ("<w> <h> <result> <teacher> <move> x,y ..." a line, the side to move
// the one whose stone is next). Prints the top-1 agreement of the window-score prior (the best
// cell of the side to move's candidate list) and of the built-in pattern network's policy.
// Usage: heldout_agreement FILE
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "eval/apply.h"
#include "eval/candidates.h"
#include "net/net.h"
#include "position/position.h"
#include "types.h"

namespace {

bool read_cell(const std::string& text, int& x, int& y) {
  return parse_cell_text(text, x, y);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: heldout_agreement FILE\n");
    return 2;
  }
  std::ifstream file(argv[1]);
  if (!file) {
    std::fprintf(stderr, "heldout_agreement: cannot read %s\n", argv[1]);
    return 1;
  }
  auto position = std::make_unique<Position>();
  auto state = std::make_unique<NetState>();
  int64_t positions = 0, window_hits = 0, net_hits = 0;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    int width, height, move_x, move_y;
    std::string result, teacher, move;
    if (!(in >> width >> height >> result >> teacher >> move) || !read_cell(move, move_x, move_y))
      continue;
    std::vector<std::pair<int, int>> stones;
    std::string stone;
    int x, y;
    while (in >> stone && read_cell(stone, x, y)) stones.emplace_back(x, y);
    if (!is_valid_size(width, height)) continue;
    const Geometry geometry = make_geometry(width, height);
    make_empty_position(*position, geometry, GameRule{}, false);
    // The side to move is the engine: the last stone is the opponent's.
    const int count = static_cast<int>(stones.size());
    bool legal = on_board(geometry, move_x, move_y);
    for (int i = 0; i < count && legal; ++i) {
      const auto [sx, sy] = stones[i];
      legal = on_board(geometry, sx, sy) && position->board[board_index(sx, sy)] == EMPTY_CELL;
      const CellValue side = (count - 1 - i) % 2 == 0 ? OPPONENT_STONE : ENGINE_STONE;
      if (legal) change_cell(*position, sx, sy, side);
    }
    if (!legal) continue;
    ++positions;
    const int best = best_candidate(position->engine_candidates);
    if (best >= 0 && cell_x(geometry, best) == move_x && cell_y(geometry, best) == move_y)
      ++window_hits;

    net_refresh(*state, position->board, width, height);
    float logits[MAX_CELLS];
    net_policy(*state, position->board, ENGINE_STONE, logits);
    int net_best = -1;
    // Row by row, as the trainer ranks the cells: ties go the same way.
    for (int cy = 0; cy < height; ++cy) {
      for (int cx = 0; cx < width; ++cx) {
        const int cell = board_index(cx, cy);
        if (position->board[cell] != EMPTY_CELL) continue;
        if (net_best < 0 || logits[cell] > logits[net_best]) net_best = cell;
      }
    }
    if (net_best == board_index(move_x, move_y)) ++net_hits;
  }
  const double n = positions > 0 ? static_cast<double>(positions) : 1.0;
  std::printf("%lld positions: window-score prior top-1 %.4f, pattern network top-1 %.4f\n",
              static_cast<long long>(positions), window_hits / n, net_hits / n);
  return 0;
}
