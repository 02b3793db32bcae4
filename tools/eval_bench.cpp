// Microbenchmarks of the evaluation on 20x20 game positions (fixed seeds). Arguments are the
// number of stones of the starting positions.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "eval/apply.h"
#include "eval/candidates.h"
#include "eval/check.h"
#include "eval/score.h"
#include "eval/threats.h"
#include "position/position.h"
#include "types.h"

namespace {

constexpr Geometry G20{20, 20};

// A cell of the side's list drawn among its first eight candidates by score, much as a playout
// picks; -1 when the side completes five or has no candidate.
int pick_like_playout(const CandidateList& list) {
  int16_t top[8];
  const int count = leading_candidates(list, 0.0, 8, top);
  if (count == 0 || list.scores[top[0]] > WIN_THRESHOLD) return -1;
  int64_t total = 0;
  for (int r = 0; r < count; ++r) total += list.scores[top[r]];
  int64_t draw = next_random(static_cast<uint32_t>(total));
  int r = 0;
  for (; r < count - 1; ++r) {
    draw -= list.scores[top[r]];
    if (draw < 0) break;
  }
  return cell_number(G20, top[r] / MAX_SIDE, top[r] % MAX_SIDE);
}

// A 20x20 game of `stones` moves played by the playout rule from the centre, on the root
// (the whole update, threat lists present).
std::unique_ptr<Position> mid_game(uint32_t seed, int stones) {
  install_window_weights();
  seed_random(seed);
  auto p = std::make_unique<Position>();
  make_empty_position(*p, G20, GameRule{}, true);
  CellValue side = ENGINE_STONE;
  int x = 9, y = 9;
  for (int n = 0; n < stones; ++n) {
    change_cell(*p, x, y, side);
    // The next mover takes a cell the last mover values.
    const CandidateList& last =
        side == ENGINE_STONE ? p->engine_candidates : p->opponent_candidates;
    // A side that can complete five is blocked, so that the game reaches its stone count.
    int k = pick_like_playout(last);
    if (k < 0) k = best_candidate(last);
    if (k < 0) break;
    x = cell_x(G20, k);
    y = cell_y(G20, k);
    side = other_side(side);
  }
  return p;
}

// Eight games each of 12, 30 and 60 stones; benchmarks without an argument use 30.
std::vector<std::unique_ptr<Position>>& positions(int stones = 30) {
  static std::vector<std::unique_ptr<Position>> by_stage[3];
  const int stage = stones <= 12 ? 0 : stones <= 30 ? 1 : 2;
  if (by_stage[stage].empty()) {
    for (uint32_t seed = 1; seed <= 8; ++seed)
      by_stage[stage].push_back(mid_game(seed * 31 + stage, stones));
  }
  return by_stage[stage];
}

// Empty cells within four steps of a stone: the cells a stone re-scores.
std::vector<std::pair<int, int>> near_cells(const Position& p) {
  std::vector<std::pair<int, int>> cells;
  for (int x = 0; x < 20; ++x) {
    for (int y = 0; y < 20; ++y) {
      if (p.board[board_index(x, y)] != EMPTY_CELL) continue;
      if (p.engine_candidates.bands[board_index(x, y)] != 0) cells.push_back({x, y});
    }
  }
  return cells;
}

void BM_score_cell(benchmark::State& state) {
  auto& all = positions();
  Position p;
  copy_position(p, *all[0], false);
  auto cells = near_cells(p);
  size_t i = 0;
  for (auto _ : state) {
    score_cell(cells[i].first, cells[i].second, p);
    if (++i == cells.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_score_cell);

void BM_classify_threats(benchmark::State& state) {
  auto& all = positions();
  Position p;
  copy_position(p, *all[0], true);
  auto cells = near_cells(p);
  size_t i = 0;
  for (auto _ : state) {
    classify_threats(cells[i].first, cells[i].second, p);
    if (++i == cells.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_classify_threats);

// Score changes recorded from playout-like continuations of the mid-game positions, replayed
// on copies of the engine's list: the calls set_cell_score sees inside the search.
struct ScoreCall {
  MoveCode cell;
  int32_t score;
};
struct RecordedRun {
  const CandidateList* start;
  std::vector<ScoreCall> calls;
};

std::vector<RecordedRun>& recorded_runs() {
  static std::vector<RecordedRun> runs = [] {
    std::vector<RecordedRun> made;
    auto& all = positions();
    seed_random(77);
    for (auto& source : all) {
      Position p;
      copy_position(p, *source, false);
      RecordedRun run{&source->engine_candidates, {}};
      CellValue side = source->stone_count % 2 ? OPPONENT_STONE : ENGINE_STONE;
      for (int n = 0; n < 20; ++n) {
        const CandidateList& last =
            side == ENGINE_STONE ? p.opponent_candidates : p.engine_candidates;
        int k = pick_like_playout(last);
        if (k < 0) break;
        int x = cell_x(G20, k), y = cell_y(G20, k);
        change_cell(p, x, y, side, Update::CANDIDATES);
        // Every score that changed, in the order the change visits the cells.
        run.calls.push_back({make_move_code(x, y), OCCUPIED_SCORE});
        static constexpr int DX[4] = {1, 0, 1, 1}, DY[4] = {0, 1, -1, 1};
        for (int d = 0; d < 4; ++d) {
          for (int i = -4; i <= 4; ++i) {
            int cx = x + i * DX[d], cy = y + i * DY[d];
            if (cx < 0 || cx >= 20 || cy < 0 || cy >= 20) continue;
            if (p.board[board_index(cx, cy)] != EMPTY_CELL) continue;
            run.calls.push_back(
                {make_move_code(cx, cy), p.engine_candidates.scores[board_index(cx, cy)]});
          }
        }
        side = other_side(side);
      }
      made.push_back(std::move(run));
    }
    return made;
  }();
  return runs;
}

void BM_set_cell_score(benchmark::State& state) {
  auto& runs = recorded_runs();
  CandidateList list;
  size_t calls = 0;
  for (auto _ : state) {
    for (const RecordedRun& run : runs) {
      list = *run.start;
      for (const ScoreCall& call : run.calls) set_cell_score(list, call.cell, call.score);
      calls += run.calls.size();
      benchmark::DoNotOptimize(list.signature);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(calls));
}
BENCHMARK(BM_set_cell_score);

// One CandidateList copy, the overhead included in BM_set_cell_score per recorded run.
void BM_candidate_list_copy(benchmark::State& state) {
  auto& all = positions();
  CandidateList list;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&list);
    list = all[0]->engine_candidates;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_candidate_list_copy);

// Stones of a playout continuation on a scratch copy (no threat lists), or on a graph node
// (threat lists), per stone. Each position is copied (included in the time, about a twentieth
// of a copy per stone), then up to 20 stones are played.
void stones_in_node(benchmark::State& state, bool with_threats) {
  auto& all = positions(static_cast<int>(state.range(0)));
  Position p;
  size_t stones = 0;
  seed_random(5);
  std::vector<std::vector<int>> moves;
  for (auto& source : all) {
    copy_position(p, *source, false);
    std::vector<int> line;
    CellValue side = ENGINE_STONE;
    for (int n = 0; n < 20; ++n) {
      const CandidateList& last =
          side == ENGINE_STONE ? p.opponent_candidates : p.engine_candidates;
      int k = pick_like_playout(last);
      if (k < 0) break;
      line.push_back(k);
      change_cell(p, cell_x(G20, k), cell_y(G20, k), side, Update::CANDIDATES);
      side = other_side(side);
    }
    moves.push_back(line);
  }
  const Update update = with_threats ? Update::ALL : Update::CANDIDATES;
  for (auto _ : state) {
    for (size_t s = 0; s < all.size(); ++s) {
      copy_position(p, *all[s], with_threats);
      CellValue side = ENGINE_STONE;
      for (int k : moves[s]) {
        change_cell(p, cell_x(G20, k), cell_y(G20, k), side, update);
        side = other_side(side);
      }
      stones += moves[s].size();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(stones));
}
void BM_apply_new_stone(benchmark::State& state) {
  stones_in_node(state, false);
}
BENCHMARK(BM_apply_new_stone)->Arg(12)->Arg(30)->Arg(60);
void BM_apply_new_stone_with_threats(benchmark::State& state) {
  stones_in_node(state, true);
}
BENCHMARK(BM_apply_new_stone_with_threats)->Arg(12)->Arg(30)->Arg(60);

void BM_evaluate_all(benchmark::State& state) {
  auto& all = positions();
  Position p;
  copy_position(p, *all[0], true);
  for (auto _ : state) {
    init_candidate_list(p.engine_candidates, G20);
    init_candidate_list(p.opponent_candidates, G20);
    init_threat_list(p.engine_threats, G20);
    init_threat_list(p.opponent_threats, G20);
    evaluate_all(p);
    benchmark::DoNotOptimize(p.engine_candidates.signature);
  }
}
BENCHMARK(BM_evaluate_all);

// The evaluation's share of a playout: copy a scratch position, then pick, place and apply
// until a side can complete five or 50 stones are down; items are simulated stones. The pick
// reads the first eight candidates whatever their scores, which has the list rank all of them
// (a playout reads only those near the best score): the figure includes that cost.
void BM_playout_stones(benchmark::State& state) {
  auto& all = positions(static_cast<int>(state.range(0)));
  Position p;
  size_t stones = 0, s = 0;
  seed_random(9);
  for (auto _ : state) {
    copy_position(p, *all[s], false);
    if (++s == all.size()) s = 0;
    CellValue side = ENGINE_STONE;
    for (int n = 0; n < 50; ++n) {
      const CandidateList& last =
          side == ENGINE_STONE ? p.opponent_candidates : p.engine_candidates;
      int k = pick_like_playout(last);
      if (k < 0) break;
      change_cell(p, cell_x(G20, k), cell_y(G20, k), side, Update::CANDIDATES);
      side = other_side(side);
      ++stones;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(stones));
}
BENCHMARK(BM_playout_stones)->Arg(12)->Arg(30)->Arg(60);

}  // namespace

BENCHMARK_MAIN();
