// Search benchmark: fixed positions, fixed seed, fixed amounts of work, one thread, no clock in
// the search itself. Prints speed figures and a behaviour signature; a pure speed-up must leave
// the signature unchanged.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "eval/apply.h"
#include "eval/candidates.h"
#include "eval/score.h"
#include "eval/threats.h"
#include "net/net.h"
#include "position/threat_view.h"
#include "rules/rules.h"
#include "search/choose.h"
#include "search/driver.h"
#include "search/expand.h"
#include "search/lean_search.h"
#include "search/node.h"
#include "search/playout.h"
#include "solver/fours.h"
#include "solver/solver.h"
#include "types.h"

namespace {

// Seeded again before the playouts and before each search, so what one part or position draws does
// not shift the random numbers of the next.
constexpr uint32_t BENCH_SEED = 20240601;
constexpr int32_t TOURNAMENT_MEMORY = 367001600;  // 350 MB, as managers send it

struct Stone {
  int x, y;
  CellValue value;
};

// The amounts are those of a full run; the passes divide them by the divisor given to main. The
// order of the stones matters because build_root plays them one by one and checks each against the
// position before it.
struct BenchCase {
  const char* name;
  std::vector<Stone> stones;  // in the order played; the engine is to move after the last
  int64_t iterations;         // search iterations
  int64_t playouts;           // playouts from the root alone
};

constexpr CellValue E = ENGINE_STONE;
constexpr CellValue O = OPPONENT_STONE;

// The table is built at the first call and shared by reference from then on, so all the passes
// walk the same positions in the same order. The order feeds the signatures: adding, removing or
// swapping a position changes them even if the engine behaves the same.
const std::vector<BenchCase>& bench_positions() {
  static const std::vector<BenchCase> positions = {
      {"opening", {{9, 9, O}, {10, 10, E}, {11, 9, O}}, 6000, 20000},
      {"middle game A, 25 stones",
       {{9, 9, O},  {6, 6, E},  {9, 6, O},  {3, 6, E}, {9, 8, O},  {9, 5, E},  {8, 8, O},
        {6, 8, E},  {8, 6, O},  {6, 9, E},  {6, 7, O}, {4, 9, E},  {8, 10, O}, {4, 10, E},
        {5, 7, O},  {9, 7, E},  {11, 8, O}, {7, 8, E}, {12, 8, O}, {10, 8, E}, {9, 10, O},
        {4, 11, E}, {4, 12, O}, {4, 7, E},  {4, 8, O}},
       6000,
       20000},
      {"middle game B, 31 stones",
       {{9, 9, O},  {8, 8, E},   {7, 9, O}, {7, 8, E},  {5, 9, O},   {5, 8, E},  {9, 8, O},
        {3, 8, E},  {4, 8, O},   {6, 9, E}, {9, 11, O}, {9, 10, E},  {4, 9, O},  {9, 6, E},
        {8, 7, O},  {10, 10, E}, {8, 9, O}, {3, 7, E},  {10, 7, O},  {11, 6, E}, {6, 8, O},
        {5, 7, E},  {4, 11, O},  {4, 7, E}, {2, 7, O},  {11, 10, E}, {8, 10, O}, {10, 12, E},
        {11, 9, O}, {10, 9, E},  {3, 6, O}},
       6000,
       20000},
      {"middle game C, 39 stones",
       {{9, 9, O},   {13, 13, E}, {8, 9, O},   {16, 13, E}, {7, 9, O},   {6, 9, E},   {11, 9, O},
        {10, 9, E},  {11, 10, O}, {17, 13, E}, {8, 10, O},  {6, 10, E},  {6, 8, O},   {15, 13, E},
        {14, 13, O}, {9, 11, E},  {11, 11, O}, {19, 13, E}, {18, 13, O}, {11, 12, E}, {11, 8, O},
        {11, 7, E},  {7, 11, O},  {6, 12, E},  {6, 11, O},  {15, 12, E}, {13, 10, O}, {10, 12, E},
        {7, 8, O},   {7, 7, E},   {5, 7, O},   {4, 6, E},   {8, 8, O},   {8, 11, E},  {12, 9, O},
        {9, 8, E},   {5, 6, O},   {10, 7, E},  {12, 10, O}},
       6000,
       20000},
      {"scattered, 29 stones: ordinary choice",
       {{14, 12, O}, {5, 7, E},  {8, 4, O},   {4, 9, E},   {5, 11, O}, {14, 7, E},
        {9, 9, O},   {10, 5, E}, {7, 10, O},  {12, 12, E}, {7, 14, O}, {4, 6, E},
        {9, 10, O},  {14, 6, E}, {10, 11, O}, {8, 5, E},   {7, 6, O},  {9, 8, E},
        {6, 13, O},  {5, 10, E}, {12, 7, O},  {8, 15, E},  {13, 7, O}, {15, 8, E},
        {5, 4, O},   {6, 5, E},  {13, 11, O}, {10, 4, E},  {4, 5, O}},
       6000,
       20000},
      {"tactical, 25 stones: fours and answers",
       {{11, 9, O},  {10, 6, E},  {13, 7, O}, {9, 11, E},  {13, 6, O}, {6, 7, E},   {10, 13, O},
        {11, 10, E}, {12, 7, O},  {8, 10, E}, {12, 11, O}, {9, 10, E}, {11, 12, O}, {13, 13, E},
        {7, 7, O},   {13, 12, E}, {6, 12, O}, {11, 7, E},  {7, 13, O}, {13, 11, E}, {7, 6, O},
        {10, 7, E},  {6, 6, O},   {13, 8, E}, {12, 13, O}},
       6000,
       20000},
      {"tactical, 37 stones: fours and answers",
       {{13, 12, O}, {6, 9, E},   {13, 14, O}, {7, 10, E}, {5, 6, O},   {14, 10, E}, {10, 8, O},
        {14, 12, E}, {11, 5, O},  {5, 7, E},   {8, 6, O},  {6, 5, E},   {5, 9, O},   {14, 8, E},
        {10, 11, O}, {11, 6, E},  {14, 6, O},  {8, 5, E},  {13, 7, O},  {6, 6, E},   {6, 7, O},
        {5, 13, E},  {7, 7, O},   {7, 13, E},  {13, 8, O}, {10, 12, E}, {7, 14, O},  {11, 10, E},
        {14, 14, O}, {11, 12, E}, {6, 11, O},  {9, 7, E},  {12, 10, O}, {8, 8, E},   {13, 9, O},
        {9, 5, E},   {7, 5, O}},
       6000,
       20000},
  };
  return positions;
}

// A write to a volatile may not be dropped, so storing each network value here keeps the compiler
// from discarding the work being timed. Nothing reads it back.
volatile float bench_sink;

// 64-bit FNV-1a over the values of a run.
struct Signature {
  uint64_t value = 1469598103934665603ull;
  // Takes the value as eight bytes, lowest first. Each byte is mixed into the hash before the
  // multiplication, so the order of the calls counts as well as the values. A negative value fills
  // its upper bytes with ones: -1 goes in as eight bytes of 0xFF.
  void add(int64_t datum) {
    for (int i = 0; i < 8; ++i) {
      value ^= static_cast<uint64_t>(datum >> (8 * i)) & 0xFF;
      value *= 1099511628211ull;
    }
  }
};

// Every bench position is on 20x20, and its nodes live in the bench's one graph.
constexpr Geometry BENCH_GEOMETRY{20, 20};
// Shared by build_root, the playouts and the design's search. Whoever builds a root must give it
// back through free_root before the next position, since main ends by checking that no node is
// left here.
SearchGraph graph;

// Plays the stones on an empty board, then expands the root once, so its children belong to the
// final position. A bad table entry ends the program with status 1 rather than giving figures for
// a broken position. The caller owns the root and must pass it to free_root.
TreeNode* build_root(const BenchCase& bench_case, const GameRule& rule = {}) {
  TreeNode* root = allocate_node(graph, true);
  make_empty_position(*root->position, BENCH_GEOMETRY, rule, true);
  for (const Stone& stone : bench_case.stones) {
    // The list belongs to the side placing this stone and still holds the scores from before the
    // stone. A score above WIN_THRESHOLD therefore refuses a stone that would already have won,
    // which would leave a finished game to search.
    const CandidateList& own = stone.value == ENGINE_STONE ? root->position->engine_candidates
                                                           : root->position->opponent_candidates;
    if (root->position->board[board_index(stone.x, stone.y)] != EMPTY_CELL ||
        own.scores[board_index(stone.x, stone.y)] > WIN_THRESHOLD) {
      std::fprintf(stderr, "bench position \"%s\": bad stone %d,%d\n", bench_case.name, stone.x,
                   stone.y);
      std::exit(1);
    }
    change_cell(*root->position, stone.x, stone.y, stone.value);
  }
  expand_node(root, TREE_MIN_SHARE, TREE_MIN_RATIO);
  // The last stone of a case must be the opponent's, and at least two children must remain, or the
  // search would have nothing to choose between.
  if (root->position->last_mover != OPPONENT_STONE || root->child_count < 2) {
    std::fprintf(stderr, "bench position \"%s\": the engine must be to move with a choice (%d)\n",
                 bench_case.name, root->child_count);
    std::exit(1);
  }
  return root;
}

// The order matters: release_node still needs the record, so the record is freed last.
void free_root(TreeNode* root) {
  release_node(graph, root);
  free_node_record(root);
}

// CPU time of this thread: the figures stay comparable on a machine shared with other work.
double cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The start must come from cpu_seconds on the same thread, as the clock counts only the calling
// thread's own time.
double seconds_since(double start) {
  return cpu_seconds() - start;
}

// The threat solver on every position, for each side as attacker (the opponent as if it were
// to move): fours, then threats, each to a fixed depth and node budget.
void bench_solver(Signature& signature, int64_t divisor) {
  constexpr GameRule FREESTYLE{.black = ENGINE_STONE};
  // The node budget shrinks with the divisor, 300000 becoming 30000 at 10, while the depths stay
  // the same. An attempt may then stop on its budget where the full run found a proof, which
  // changes the signature.
  const int64_t nodes = 300000 / divisor;
  std::printf("\nthreat solver: fours to depth 40, threats to depth 10, %lld nodes an attempt\n",
              static_cast<long long>(nodes));
  std::printf("%-40s %-18s %-18s %-18s %-18s\n", "position", "own fours", "own threats",
              "opponent fours", "opponent threats");
  int64_t total_nodes = 0;
  int proven = 0;
  double seconds = 0;
  for (const BenchCase& bench_case : bench_positions()) {
    // The stones are written without a check here; run_positions has already put the same table
    // through build_root by the time main calls this.
    CellValue board[MAX_CELLS] = {};
    for (const Stone& stone : bench_case.stones) board[board_index(stone.x, stone.y)] = stone.value;
    std::printf("%-40s", bench_case.name);
    // The nesting of the two loops gives the column order of the header: own fours, own threats,
    // opponent fours, opponent threats.
    for (const CellValue attacker : {ENGINE_STONE, OPPONENT_STONE}) {
      for (const ProofKind kind : {ProofKind::FOURS, ProofKind::THREATS}) {
        const double start = cpu_seconds();
        const SolverResult result =
            solve_threats(board, BENCH_GEOMETRY.width, BENCH_GEOMETRY.height, attacker, FREESTYLE,
                          kind, solver_limits(kind == ProofKind::FOURS ? 40 : 10, nodes));
        seconds += seconds_since(start);
        total_nodes += result.nodes;
        proven += result.proven ? 1 : 0;
        char cell[40];
        // A proven cell shows the first move and the nodes, as in "12,7 345". Without a proof,
        // "budget" means the attempt ran out of nodes, so a deeper look might still succeed, and
        // "none" means it did not.
        if (result.proven)
          std::snprintf(cell, sizeof cell, "%d,%d %lld", result.x, result.y,
                        static_cast<long long>(result.nodes));
        else
          std::snprintf(cell, sizeof cell, "%s %lld", result.exhausted ? "budget" : "none",
                        static_cast<long long>(result.nodes));
        std::printf(" %-18s", cell);
        signature.add(result.proven);
        signature.add(result.exhausted);
        // Packs the move into one number; with coordinates below 100 no two moves collide, so 12,7
        // gives 1207.
        signature.add(result.x * 100 + result.y);
        signature.add(result.nodes);
      }
    }
    std::printf("\n");
  }
  std::printf("(first move and nodes of a proof; \"none\": no proof within the depth)\n");
  std::printf("threat solver: %d proofs, %lld positions, %.0f positions/s\n", proven,
              static_cast<long long>(total_nodes), total_nodes / seconds);
}

// Totals of one pass over the positions under one rule.
struct BenchTotals {
  // Sums over the positions, with rates worked out only when printed. A rate is thus total work
  // over total time, in which slow positions weigh more than they would in a mean of the rates.
  int64_t iterations = 0, search_playouts = 0;
  SolverCounters proofs{};  // the search's own proof attempts
  double search_seconds = 0;
  // The middle figures are a subset of the all figures: the playouts of positions with 20 to 40
  // stones.
  uint64_t middle_stones = 0, all_stones = 0;
  double middle_seconds = 0, all_seconds = 0;
  // Starts afresh with each pass, so passes under different rules can be compared with their own
  // earlier runs separately.
  Signature signature;
};

// One pass under the rule value: each position is set up under the rule, with black the side
// the stone counts name (black_side); rows printed when print_rows.
BenchTotals run_positions(int32_t rule, int64_t divisor, bool print_rows) {
  BenchTotals totals;
  Signature& signature = totals.signature;
  for (const BenchCase& bench_case : bench_positions()) {
    // A plain board is filled first because black_side needs the stones to name black, and the
    // rule must be known before build_root sets up the position.
    CellValue stones_board[MAX_CELLS] = {};
    for (const Stone& stone : bench_case.stones) {
      stones_board[board_index(stone.x, stone.y)] = stone.value;
    }
    TreeNode* root = build_root(
        bench_case, decode_rule(rule, black_side(stones_board, BENCH_GEOMETRY, ENGINE_STONE)));

    // Playouts alone, from the root: pick, place, re-score both lists, expand.
    seed_random(BENCH_SEED);
    // The engine's counters keep running through the whole program, so each figure here is the
    // difference between readings before and after the work.
    const uint64_t stones_before = playout_stones;
    double start = cpu_seconds();
    int64_t results = 0;
    for (int64_t i = 0; i < bench_case.playouts / divisor; ++i) results += playout(graph, root);
    const double playout_seconds = seconds_since(start);
    const uint64_t stones = playout_stones - stones_before;
    signature.add(results);
    // The sum of results alone could stay the same while the games changed; the number of stones
    // placed also reveals playouts that became longer or shorter.
    signature.add(static_cast<int64_t>(stones));
    totals.all_stones += stones;
    totals.all_seconds += playout_seconds;
    // Both ends are included. Of the present table this leaves out only the opening, with its 3
    // stones.
    if (bench_case.stones.size() >= 20 && bench_case.stones.size() <= 40) {
      totals.middle_stones += stones;
      totals.middle_seconds += playout_seconds;
    }

    // The search, for a fixed number of iterations.
    seed_random(BENCH_SEED);
    // Read after build_root, so the root itself is not part of the difference: it counts the nodes
    // added by the search.
    const int32_t nodes_before = graph.node_count;
    const uint64_t playouts_before = playout_count;
    // A copy, not a reference: the subtraction below needs the values from before the search.
    const SolverCounters proofs_before = solver_counters;
    start = cpu_seconds();
    // The returned count, not the requested one, goes into the rates and the signature, so a
    // search that stops early is neither credited with work it did not do nor hidden.
    const int64_t iterations = run_search_iterations(graph, root, bench_case.iterations / divisor);
    const double search_seconds = seconds_since(start);
    totals.proofs.calls += solver_counters.calls - proofs_before.calls;
    totals.proofs.nodes += solver_counters.nodes - proofs_before.nodes;
    totals.proofs.proven += solver_counters.proven - proofs_before.proven;
    const uint64_t search_playouts = playout_count - playouts_before;
    // Picks the most visited child; on a tie the lower slot wins, so visits of 5, 9, 9 give slot
    // 1. Starting from -1 lets a child with no visits be chosen when none has any.
    int best_slot = 0;
    int32_t best_visits = -1;
    for (int i = 0; i < root->child_count; ++i) {
      // A slot without a node yet counts as 0 visits and is still added, so the signature holds
      // one value per child and the later ones keep their places.
      const int32_t visits = root->children[i] != nullptr ? root->children[i]->visits : 0;
      signature.add(visits);
      if (visits > best_visits) {
        best_visits = visits;
        best_slot = i;
      }
    }
    signature.add(iterations);
    signature.add(root->visits);
    signature.add(root->wins);
    signature.add(root->losses);
    signature.add(graph.node_count - nodes_before);
    signature.add(static_cast<int64_t>(graph.map.size()));
    // The generator's final state shows a draw added or left out even where the visits and results
    // happen to agree.
    signature.add(random_state);

    // Printing is kept apart from the signature and the totals, so a silent pass gives the same
    // signature as one that prints its rows.
    if (print_rows) {
      char best[16];
      std::snprintf(best, sizeof best, "%d,%d", move_x(root->entries[best_slot].move),
                    move_y(root->entries[best_slot].move));
      // The stones per second come from the playouts run alone before the search; the other
      // figures of the row belong to the search.
      std::printf("%-40s %6lld %9.0f %8llu %10.0f %7d %11.0f %6s\n", bench_case.name,
                  static_cast<long long>(iterations), iterations / search_seconds,
                  static_cast<unsigned long long>(search_playouts),
                  search_playouts / search_seconds, graph.node_count - nodes_before,
                  stones / playout_seconds, best);
    }
    totals.iterations += iterations;
    totals.search_playouts += static_cast<int64_t>(search_playouts);
    totals.search_seconds += search_seconds;
    free_root(root);
  }
  return totals;
}

// The network on the positions: updates (a stone placed or taken back) each followed by a value,
// and policies over every empty cell, per second of CPU time.
void bench_network(int64_t divisor) {
  auto state = std::make_unique<NetState>();
  int64_t updates = 0, policies = 0;
  double update_seconds = 0, policy_seconds = 0;
  float logits[MAX_CELLS];
  for (const BenchCase& bench_case : bench_positions()) {
    CellValue board[MAX_CELLS] = {};
    for (const Stone& stone : bench_case.stones) board[board_index(stone.x, stone.y)] = stone.value;
    // The state is computed once from the board; the loops then only step it forwards and back.
    net_refresh(*state, board, BENCH_GEOMETRY.width, BENCH_GEOMETRY.height);
    double start = cpu_seconds();
    // The added 1 keeps at least one round under a large divisor, so the rate has something to
    // divide: 201 rounds in a full run, 1 at a divisor of 1000.
    for (int round = 0; round < 200 / divisor + 1; ++round) {
      for (int x = 0; x < BENCH_GEOMETRY.width; ++x) {
        for (int y = 0; y < BENCH_GEOMETRY.height; ++y) {
          if (board[board_index(x, y)] != EMPTY_CELL) continue;
          // The board array is not written, so the cell still reads as empty throughout.
          // net_remove must undo this exact stone, or the next cell and the policies below would
          // start from a state that no longer matches the board.
          net_place(*state, board, x, y, ENGINE_STONE);
          bench_sink = net_value(*state, OPPONENT_STONE).win;
          net_remove(*state, board, x, y, ENGINE_STONE);
          updates += 2;
        }
      }
    }
    update_seconds += seconds_since(start);
    start = cpu_seconds();
    for (int round = 0; round < 2000 / divisor + 1; ++round) {
      net_policy(*state, board, ENGINE_STONE, logits);
      ++policies;
    }
    policy_seconds += seconds_since(start);
  }
  std::printf("network: %.0f updates/s each with a value, %.0f policies/s (every empty cell)\n",
              updates / update_seconds, policies / policy_seconds);
}

// The threat view: the time its tables take at first use (under four rules, one variant of the
// tables each), then its changes per second, a stone placed on every empty cell of the positions
// and taken off again.
void bench_threat_view(int64_t divisor) {
  auto view = std::make_unique<ThreatView>();
  CellValue empty[MAX_CELLS] = {};
  const double build_start = cpu_seconds();
  // This has to run before anything else refreshes a view under these rules, or the tables would
  // already exist and the time would not include building them. main therefore calls it ahead of
  // bench_fours.
  for (const int32_t rule : {0, 1, 8, 9}) {
    threat_view_refresh(*view, empty, BENCH_GEOMETRY, decode_rule(rule));
  }
  const double build_seconds = seconds_since(build_start);
  int64_t changes = 0;
  double seconds = 0;
  for (const BenchCase& bench_case : bench_positions()) {
    CellValue board[MAX_CELLS] = {};
    for (const Stone& stone : bench_case.stones) board[board_index(stone.x, stone.y)] = stone.value;
    // Refreshed outside the timed part, so the rate covers single changes alone.
    threat_view_refresh(*view, board, BENCH_GEOMETRY, GameRule{});
    const double start = cpu_seconds();
    for (int round = 0; round < 400 / divisor + 1; ++round) {
      for (int x = 0; x < BENCH_GEOMETRY.width; ++x) {
        for (int y = 0; y < BENCH_GEOMETRY.height; ++y) {
          const int cell = board_index(x, y);
          if (board[cell] != EMPTY_CELL) continue;
          // The board is written before each threat_view_change, which is told the cell and reads
          // the new content from the board. After the second call the board and the view are back
          // where they were, ready for the next cell.
          board[cell] = ENGINE_STONE;
          threat_view_change(*view, board, cell);
          board[cell] = EMPTY_CELL;
          threat_view_change(*view, board, cell);
          changes += 2;
        }
      }
    }
    seconds += seconds_since(start);
  }
  std::printf("threat view: %.0f changes/s; its tables built in %.1f ms at first use (4 rules)\n",
              changes / seconds, build_seconds * 1000);
}

// The proof by fours on the walked position against the threat solver by fours, each attempt
// to depth 40 with 300,000 nodes, on the positions turned by the board's 8 symmetries (the
// turned boards are new to both solvers' tables), each side as attacker.
void bench_fours(int64_t divisor) {
  const int64_t nodes = 300000 / divisor;
  auto position = std::make_unique<Position>();
  auto view = std::make_unique<ThreatView>();
  const GameRule freestyle{};
  int64_t attempts = 0, walked_nodes = 0, solver_nodes = 0;
  int walked_proven = 0, solver_proven = 0;
  double walked_seconds = 0, solver_seconds = 0;
  // Starts at 1 because 0 would leave the board unturned, and the solver has already seen those
  // positions in bench_solver. Seven turnings, seven positions and two attackers make 98 attempts.
  for (int symmetry = 1; symmetry < 8; ++symmetry) {
    for (const BenchCase& bench_case : bench_positions()) {
      make_empty_position(*position, BENCH_GEOMETRY, freestyle, false);
      for (const Stone& stone : bench_case.stones) {
        // Bit 1 mirrors x, bit 2 mirrors y and bit 4 then swaps them. For symmetry 5 the stone
        // 13,7 first becomes 6,7 and then 7,6. The swap stays on the board only because the board
        // is square.
        int x = symmetry & 1 ? BENCH_GEOMETRY.width - 1 - stone.x : stone.x;
        int y = symmetry & 2 ? BENCH_GEOMETRY.height - 1 - stone.y : stone.y;
        if (symmetry & 4) std::swap(x, y);
        change_cell(*position, x, y, stone.value, Update::BOARD);
      }
      // Changing cells of the position does not touch the view, so the view is built here from the
      // finished board, before the first proof reads it.
      threat_view_refresh(*view, position->board, BENCH_GEOMETRY, freestyle);
      for (const CellValue attacker : {ENGINE_STONE, OPPONENT_STONE}) {
        double start = cpu_seconds();
        // The proof walks the position and the view in place and must leave both as it found them:
        // the solver call below and the second attacker use them without another setup.
        const FoursResult walked = prove_fours(*position, *view, attacker, {40, nodes});
        walked_seconds += seconds_since(start);
        start = cpu_seconds();
        // Given the same depth and node budget as the proof above, so the two sets of figures can
        // be compared.
        const SolverResult solved =
            solve_threats(position->board, BENCH_GEOMETRY.width, BENCH_GEOMETRY.height, attacker,
                          freestyle, ProofKind::FOURS, solver_limits(40, nodes));
        solver_seconds += seconds_since(start);
        ++attempts;
        walked_nodes += walked.nodes;
        solver_nodes += solved.nodes;
        walked_proven += walked.proven;
        solver_proven += solved.proven;
      }
    }
  }
  std::printf(
      "proof by fours on the walked position: %lld attempts, %d proven, %.0f attempts/s, "
      "%.0f nodes/s\n",
      static_cast<long long>(attempts), walked_proven, attempts / walked_seconds,
      walked_nodes / walked_seconds);
  std::printf("threat solver by fours on the same: %d proven, %.0f attempts/s, %.0f nodes/s\n",
              solver_proven, attempts / solver_seconds, solver_nodes / solver_seconds);
}

// The guided search on the positions, for a fixed number of iterations each, on a graph of
// the tournament's size.
constexpr int64_t GUIDED_GRAPH_BYTES = 320 << 20;

// Uses build_root for its checks and for the position it sets up; the tree grows in the separate
// lean graph. The default rule argument makes this pass freestyle. The root must still be freed,
// or main would find a node left in the bench's graph.
BenchTotals run_guided_positions(int64_t divisor) {
  BenchTotals totals;
  Signature& signature = totals.signature;
  LeanGraph lean;
  for (const BenchCase& bench_case : bench_positions()) {
    TreeNode* root = build_root(bench_case);
    seed_random(BENCH_SEED);
    // One graph serves all the positions. Clearing it keeps results of an earlier position out of
    // the next, and as it comes before the clock is read, it is not timed.
    lean_graph_clear(lean);
    const double start = cpu_seconds();
    const int64_t iterations =
        run_guided_iterations(lean, GUIDED_GRAPH_BYTES, *root->position, ENGINE_STONE, nullptr,
                              bench_case.iterations / divisor);
    const double search_seconds = seconds_since(start);
    GuidedMove moves[MAX_LEAN_EDGES];
    const int count = guided_root_moves(lean, *root->position, ENGINE_STONE, moves);
    for (int i = 0; i < count; ++i) {
      signature.add(moves[i].cell);
      signature.add(moves[i].visits);
      // The rate is cut to thousandths, so 0.5237 goes in as 523. A smaller change shows only if
      // it crosses such a step.
      signature.add(static_cast<int64_t>(moves[i].win_rate * 1000));
    }
    signature.add(iterations);
    signature.add(lean.live_nodes);
    // A negative cell means no choice: it still enters the signature, but the row prints "-"
    // instead of a move. Otherwise the division and remainder by MAX_SIDE give x and y.
    const int cell = guided_choice(lean, *root->position, ENGINE_STONE);
    signature.add(cell);
    char best[16];
    std::snprintf(best, sizeof best, "%d,%d", cell / MAX_SIDE, cell % MAX_SIDE);
    std::printf("%-40s %6lld %9.0f %8lld %6s\n", bench_case.name,
                static_cast<long long>(iterations), iterations / search_seconds,
                static_cast<long long>(lean.live_nodes), cell >= 0 ? best : "-");
    totals.iterations += iterations;
    totals.search_seconds += search_seconds;
    free_root(root);
  }
  // These counters are printed as they stand, without subtracting an earlier reading, so a second
  // call in the same run would include the first one's work.
  std::printf(
      "guided counters: %lld expansions, %lld proofs by fours at new nodes, %lld by "
      "threats at visited nodes, %lld nodes proven\n",
      static_cast<long long>(guided_counters.expansions),
      static_cast<long long>(guided_counters.fours_proofs),
      static_cast<long long>(guided_counters.threats_proofs),
      static_cast<long long>(guided_counters.proven));
  return totals;
}

}  // namespace

// An optional argument divides every amount of work (for profiling under a slow tool); the
// signature then describes that smaller run. The figures and the signature are freestyle's; the
// same work under the other rules follows as one line each.
int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, the full run, as are negative values.
  // An argument of 10 gives 600 iterations and 2000 playouts a position.
  const int64_t divisor = argc > 1 ? std::max<int64_t>(1, std::atoll(argv[1])) : 1;
  install_window_weights();
  engine_settings.max_memory = TOURNAMENT_MEMORY;
  engine_settings.timeout_match = 1000000000;

  // The design's search first (INFO design_search 1): its figures and signature.
  engine_settings.design_search = 1;
  std::printf("the design's search (INFO design_search 1)\n");
  std::printf("%-40s %6s %9s %8s %10s %7s %11s %6s\n", "position", "iters", "iters/s", "playouts",
              "playouts/s", "nodes", "stones/s *", "best");
  // Not const, because bench_solver goes on adding to its signature. The freestyle signature
  // therefore covers the solver's results too, unlike those of the other rules.
  BenchTotals freestyle = run_positions(0, divisor, true);

  bench_solver(freestyle.signature, divisor);

  rusage usage;
  // Read at this point, though printed later, so the peak covers the first pass and the solver but
  // not the further passes or the guided search.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("* simulated stones per second in playouts from the position alone\n");
  std::printf("rates per second of this thread's CPU time\n\n");
  std::printf("search: %lld iterations, %.0f iterations/s, %.0f playouts/s\n",
              static_cast<long long>(freestyle.iterations),
              freestyle.iterations / freestyle.search_seconds,
              freestyle.search_playouts / freestyle.search_seconds);
  std::printf("search's own proofs: %lld attempts, %lld proven, %lld positions\n",
              static_cast<long long>(freestyle.proofs.calls),
              static_cast<long long>(freestyle.proofs.proven),
              static_cast<long long>(freestyle.proofs.nodes));
  // The same search without them, for what they cost (its figures only, not the signature's).
  engine_settings.threat_solver = 0;
  const BenchTotals unproven = run_positions(0, divisor, false);
  // Switched back on before the passes under the other rules, which must do the same kind of work
  // as the freestyle pass they are compared with.
  engine_settings.threat_solver = 1;
  std::printf("search without them: %.0f iterations/s, %.0f playouts/s\n",
              unproven.iterations / unproven.search_seconds,
              unproven.search_playouts / unproven.search_seconds);
  std::printf(
      "playouts: %llu simulated stones, %.0f stones/s; middle games (20-40 stones): %.0f "
      "stones/s\n",
      static_cast<unsigned long long>(freestyle.all_stones),
      freestyle.all_stones / freestyle.all_seconds,
      freestyle.middle_stones / freestyle.middle_seconds);
  std::printf("peak memory: %ld kB\n", usage.ru_maxrss);
  std::printf("live nodes at the end: %d\n", graph.node_count);
  std::printf("signature: %016llx\n\n", static_cast<unsigned long long>(freestyle.signature.value));

  std::printf("%-5s %12s %12s %12s  %s\n", "rule", "stones/s", "iterations/s", "vs rule 0",
              "signature");
  for (int32_t rule : {0, 1, 4, 8}) {
    // Rule 0 reuses the first pass instead of running again, so its share is exactly 100%, and its
    // line repeats the signature printed above.
    const BenchTotals totals = rule == 0 ? freestyle : run_positions(rule, divisor, false);
    const double stone_rate = totals.all_stones / totals.all_seconds;
    std::printf("%-5d %12.0f %12.0f %11.0f%%  %016llx\n", rule, stone_rate,
                totals.iterations / totals.search_seconds,
                100.0 * stone_rate / (freestyle.all_stones / freestyle.all_seconds),
                static_cast<unsigned long long>(totals.signature.value));
  }

  // The engine's own search, guided by the network (the default).
  engine_settings.design_search = 0;
  std::printf("\nthe guided search (the default)\n");
  bench_network(divisor);
  bench_threat_view(divisor);
  std::printf("%-40s %6s %9s %7s %6s\n", "position", "iters", "iters/s", "nodes", "best");
  const BenchTotals guided = run_guided_positions(divisor);
  std::printf("guided search: %lld iterations, %.0f iterations/s\n",
              static_cast<long long>(guided.iterations), guided.iterations / guided.search_seconds);
  std::printf("guided signature: %016llx\n",
              static_cast<unsigned long long>(guided.signature.value));
  bench_fours(divisor);
  // Every root has been freed by now, so a count other than zero means that nodes leaked; the exit
  // status lets a script notice it.
  return graph.node_count == 0 ? 0 : 1;
}
