// Replays game records (game lines, .psq, SGF) and lists, for each side, the positions where the
// side to move had a win by continuous fours and the move played started none.
// Usage: vcf_audit [--max-games N] [--depth D] FILE ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bookgen/game_records.h"
#include "solver/solver.h"
#include "types.h"

namespace {

constexpr int64_t AUDIT_NODES = 200000;
constexpr GameRule FREESTYLE{.black = ENGINE_STONE};

struct AuditTotals {
  int games = 0;
  int positions = 0;
  int missed[2] = {0, 0};     // by side: 0 the first player, 1 the second
  int available[2] = {0, 0};  // positions where that side to move had a VCF
  int unknown = 0;            // attempts the node budget ended
};

// The record's sides as the solver's: the first player's stones are ENGINE_STONE.
CellValue stone_of(int side) {
  return side == 0 ? ENGINE_STONE : OPPONENT_STONE;
}

void audit_game(const GameRecord& game, const std::string& file, int depth, AuditTotals& totals) {
  CellValue board[MAX_CELLS] = {};
  ++totals.games;
  for (int i = 0; i < game.stone_count; ++i) {
    const int x = game.xs[i];
    const int y = game.ys[i];
    const int side = game.sides[i];
    if (board[board_index(x, y)] != EMPTY_CELL) return;  // a broken record ends its audit
    if (i >= game.opening_stones) {
      ++totals.positions;
      const CellValue mover = stone_of(side);
      const SolverResult win = solve_threats(board, game.width, game.height, mover, FREESTYLE,
                                             ProofKind::FOURS, solver_limits(depth, AUDIT_NODES));
      if (win.exhausted) ++totals.unknown;
      if (win.proven) {
        ++totals.available[side];
        const SolverResult played =
            solve_after_move(board, game.width, game.height, x, y, mover, FREESTYLE,
                             ProofKind::FOURS, solver_limits(depth, AUDIT_NODES));
        if (!played.proven) {
          ++totals.missed[side];
          std::printf("%s:%d move %d, %s to move: VCF from %d,%d, played %d,%d%s\n", file.c_str(),
                      game.line, i + 1, side == 0 ? "first player" : "second player", win.x, win.y,
                      x, y, played.exhausted ? " (check ran out of budget)" : "");
        }
      }
    }
    board[board_index(x, y)] = stone_of(side);
  }
}

bool read_file(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  text = content.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int max_games = 1000000000;
  int depth = 30;
  AuditTotals totals;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--max-games") == 0 && i + 1 < argc) {
      max_games = std::atoi(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--depth") == 0 && i + 1 < argc) {
      depth = std::atoi(argv[++i]);
      continue;
    }
    std::string text;
    if (!read_file(argv[i], text)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    ++files;
    std::vector<RecordProblem> problems;
    const std::string file = argv[i];
    read_game_records(
        text, {},
        [&](const GameRecord& game) {
          if (totals.games < max_games) audit_game(game, file, depth, totals);
        },
        problems);
    for (const RecordProblem& problem : problems)
      std::fprintf(stderr, "%s:%d: %s\n", argv[i], problem.line, problem.message.c_str());
  }
  if (files == 0) {
    std::fprintf(stderr, "usage: %s [--max-games N] [--depth D] FILE ...\n", argv[0]);
    return 2;
  }
  std::printf(
      "%d games, %d positions; VCF missed / available: first player %d / %d, second player "
      "%d / %d; %d attempts out of budget\n",
      totals.games, totals.positions, totals.missed[0], totals.available[0], totals.missed[1],
      totals.available[1], totals.unknown);
  return 0;
}
