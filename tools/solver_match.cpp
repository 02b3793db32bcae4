// Plays the engine with its threat solver against the same engine without it (INFO
// threat_solver 0) and prints the score, the Elo difference with its 95% interval, and the share
// of the solver side's moves that the solver decided.
// Usage: solver_match [--baseline OTHER] [--design] [--rule N] [--sprt ELO1] [--elo0 ELO0]
//        [--jobs N] [--match MS] [--even-openings MS] [--screen MS] [--balance ITERATIONS]
//        [--record FILE] ENGINE [PAIRS] [SIZE] [TURN_MS] [SEED] [GAMES_FILE]
// With --baseline, the other side is the engine OTHER with its solver on (INFO threat_solver 1),
// to compare two builds that both have one. With --even-openings, ENGINE without its solver
// proposes each pair's opening as the first player of swap2 does (three stones it rates near
// even for white to move), thinking MS a proposal. With --screen, an opening is kept only when
// two games of the side without the solver (or OTHER) against itself, MS a move, from it were won
// by different colours: openings whose winner the colour alone does not settle. A screen by a
// weaker search still lets through openings that a stronger one wins with one colour every time,
// and such a pair ends 1-1 whoever is stronger. With --balance, an opening is first kept only when
// this program's own search of ITERATIONS (its built-in network, no book) rates the side to
// move's chance between BALANCED_LOW and BALANCED_HIGH with no known result.
// With --design, both sides have the solver and the other side is the same engine playing the
// design's search (INFO design_search 1): the engine's own search against the design's. --rule N
// plays every game under INFO rule N. --record FILE appends every game to FILE as a game-record
// line, in the order of the games printed (their lines say which colour ENGINE had). --sprt ELO1
// stops once a sequential probability ratio test of Elo ELO0 (--elo0, 0 unless given) against
// ELO1 (5 % errors each way) decides, and prints its verdict. --jobs N plays N pairs at once, each
// in engines of its own; the games are then printed as they end, and which opening a pair draws
// depends on when it draws, so only one job repeats a seed's openings. --match MS gives each side a
// clock of MS for the game besides TURN_MS a move, as a tournament manager keeps it (INFO
// time_left before every move); a side that answers late or runs its clock out loses. Each pair
// plays one opening twice, colours swapped. The openings are random stones near the centre, or,
// with GAMES_FILE (game records of any format the book builder reads), the first OPENING_MOVES
// moves of its long games of the board's size: positions from which strong players could not win at
// once, rather than stones dropped at random. The run ends with each side's time: its answers
// (mean, median, longest, how many came within a manager's latency of TURN_MS or later), the share
// of its clock left at each game's end (with --match) and its losses on time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bookgen/game_records.h"
#include "driver/selfplay_game.h"
#include "driver/time_use.h"
#include "eval/apply.h"
#include "manager/engine_output.h"
#include "manager/engine_process.h"
#include "rules/rules.h"
#include "search/driver.h"
#include "search/expand.h"
#include "search/lean_search.h"
#include "search/node.h"
#include "types.h"

namespace {

struct MatchGame {
  int solver_result = 1;  // 2 win, 1 draw, 0 loss, for the side with the solver
  int moves = 0;
  int solver_moves = 0;  // moves the solver side answered
  int proven_wins = 0;   // ... from a proven win of its own
  int cut_defences = 0;  // ... after cutting its candidates to refutations
  bool on_time = false;  // the loser ran its clock out or answered after the turn's limit
  std::string error;
  std::string record;  // the game as a game-record line
  TimeUse time[2];     // the solver side's, then the other side's
};

// What both engines of every game get, and how long an answer may take, at turn_ms a move and
// match_ms a game (0: no match clock).
std::vector<std::string> match_info_lines(int turn_ms, int32_t rule, int match_ms = 0) {
  return {"INFO timeout_turn " + std::to_string(turn_ms),
          "INFO timeout_match " + std::to_string(match_ms > 0 ? match_ms : 1000000000),
          "INFO max_memory 367001600", "INFO rule " + std::to_string(rule)};
}
int answer_timeout_ms(int turn_ms) {
  return turn_ms * 4 + 20000;
}

// Three stones that the engine, asked as swap2's first player, rates near even; empty when it
// gave no such answer.
std::vector<std::pair<int, int>> even_opening(const char* engine_path, int size, int turn_ms,
                                              const std::string& folder) {
  EngineProcess engine;
  std::vector<std::pair<int, int>> cells;
  if (!start_engine(engine, engine_path)) return cells;
  for (const std::string& line :
       {"INFO folder " + folder + "/opening", std::string("INFO threat_solver 0"),
        "INFO timeout_turn " + std::to_string(turn_ms),
        std::string("INFO timeout_match 1000000000"), "START " + std::to_string(size)}) {
    send_line(engine, line);
  }
  std::string line;
  bool swap = false;
  if (read_line(engine, line) && line == "OK") {
    send_line(engine, "SWAP2BOARD\nDONE");
    while (read_line(engine, line, answer_timeout_ms(turn_ms)) && line.rfind("MESSAGE", 0) == 0) {
    }
    if (!parse_swap2_answer(line, swap, cells) || swap || cells.size() != 3) cells.clear();
  }
  finish_engine(engine);
  return cells;
}

// What the screening search may fill.
constexpr int64_t OPENING_GRAPH_BYTES = 64 << 20;

// The side to move's chance in the opening by this program's own search of `iterations` (its
// built-in network, the threat solver on, no book): -1 with fewer than two moves to choose from,
// 0 or 1 for a known result.
double opening_value(int size, int32_t rule, const std::vector<std::pair<int, int>>& opening,
                     int64_t iterations) {
  SearchGraph graph;
  TreeNode* root = allocate_node(graph, true);
  const int count = static_cast<int>(opening.size());
  const CellValue black = count % 2 == 0 ? ENGINE_STONE : OPPONENT_STONE;
  make_empty_position(*root->position, make_geometry(size, size), decode_rule(rule, black), true);
  for (int i = 0; i < count; ++i) {
    change_cell(*root->position, opening[i].first, opening[i].second,
                (count - 1 - i) % 2 == 0 ? OPPONENT_STONE : ENGINE_STONE);
  }
  // The chance after the move the search would play: 1 for a win, 0 when every move loses.
  LeanGraph guided;
  double value = -1;
  run_guided_iterations(guided, OPENING_GRAPH_BYTES, *root->position, ENGINE_STONE, nullptr,
                        iterations);
  GuidedMove moves[MAX_LEAN_EDGES];
  const int held = guided_root_moves(guided, *root->position, ENGINE_STONE, moves);
  const int chosen = guided_choice(guided, *root->position, ENGINE_STONE);
  for (int i = 0; i < held && held >= 2; ++i) {
    if (moves[i].cell == chosen) value = moves[i].win_rate;
  }
  release_node(graph, root);
  free_node_record(root);
  return value;
}

// Whether two games of the engine against itself from the opening, turn_ms a move, went to
// different colours.
bool opening_undecided(const char* engine_path, const std::vector<std::string>& settings,
                       int32_t rule, int size, int turn_ms,
                       const std::vector<std::pair<int, int>>& opening, const std::string& folder) {
  bool won[2] = {false, false};
  EngineInfoLines engine_info;
  for (int side = 0; side < 2; ++side) {
    engine_info[side] = {"INFO folder " + folder + "/screen" + std::to_string(side)};
    engine_info[side].insert(engine_info[side].end(), settings.begin(), settings.end());
  }
  for (int game = 0; game < 2; ++game) {
    const SelfPlayGame played =
        play_selfplay_game(engine_path, size, size, match_info_lines(turn_ms, rule),
                           answer_timeout_ms(turn_ms), nullptr, opening, rule, engine_info);
    if (played.error.empty() && played.winner >= 0) won[played.winner] = true;
  }
  return won[0] && won[1];
}

constexpr int SCREEN_TRIES = 12;
// Most random openings are rated decided: the rating draws more of them.
constexpr int BALANCE_TRIES = 100;
constexpr double BALANCED_LOW = 0.3;
constexpr double BALANCED_HIGH = 0.7;

// The settings that tell the sides apart: what the side under test and the other side get.
struct MatchSides {
  const char* baseline_path;  // the other side's engine; null: the same engine
  bool design;                // the other side plays the design's search
  int32_t rule;
  int match_ms;  // each side's clock for a game; 0: none
};

std::vector<std::string> other_side_lines(const MatchSides& sides) {
  if (sides.design) return {"INFO threat_solver 1", "INFO design_search 1"};
  return {sides.baseline_path != nullptr ? "INFO threat_solver 1" : "INFO threat_solver 0"};
}

// solver_first: whether the engine with the solver plays the first stone of the opening.
// baseline_path: the other side's engine, null for engine_path without its solver.
MatchGame play(const char* engine_path, const MatchSides& sides, int size, int turn_ms,
               bool solver_first, const std::vector<std::pair<int, int>>& opening,
               const std::string& folder) {
  const char* baseline_path = sides.baseline_path;
  const int solver_side = solver_first ? 0 : 1;
  EngineInfoLines engine_info;
  for (int side = 0; side < 2; ++side) {
    engine_info[side] = {"INFO folder " + folder + "/" + std::to_string(side)};
    const std::vector<std::string> settings = side == solver_side
                                                  ? std::vector<std::string>{"INFO threat_solver 2"}
                                                  : other_side_lines(sides);
    engine_info[side].insert(engine_info[side].end(), settings.begin(), settings.end());
  }
  // Engine 0 plays the opening's first stone.
  const char* first_path = engine_path;
  const char* second_path = baseline_path;
  if (baseline_path != nullptr && !solver_first) std::swap(first_path, second_path);
  const MatchClock clock{turn_ms, sides.match_ms};
  const SelfPlayGame played = play_selfplay_game(
      first_path, size, size, match_info_lines(turn_ms, sides.rule, sides.match_ms),
      answer_timeout_ms(turn_ms), sides.match_ms > 0 ? &clock : nullptr, opening, sides.rule,
      engine_info, second_path);
  MatchGame game{.moves = played.moves,
                 .on_time = played.lost_on_time >= 0,
                 .error = played.error,
                 .record = game_record_line(size, size, played),
                 .time = {}};
  if (played.winner >= 0) game.solver_result = played.winner == solver_side ? 2 : 0;
  for (int side = 0; side < 2; ++side) {
    add_time_use(game.time[side], played, side == 0 ? solver_side : 1 - solver_side,
                 sides.match_ms > 0 ? &clock : nullptr, turn_ms - MANAGER_LATENCY_MS);
  }
  for (int i = static_cast<int>(opening.size()); i < played.moves; ++i) {
    game.solver_moves += i % 2 == solver_side ? 1 : 0;
  }
  for (const std::string& line : played.messages[solver_side]) {
    if (line.rfind("MESSAGE threat solver: win", 0) == 0) ++game.proven_wins;
    if (line.rfind("MESSAGE threat solver: defence", 0) == 0) ++game.cut_defences;
  }
  return game;
}

constexpr int OPENING_MOVES = 6;
constexpr int LONG_GAME_MOVES = 50;

// The openings that GAMES_FILE gives for the board size, in file order; empty when it has none.
std::vector<std::vector<std::pair<int, int>>> recorded_openings(const char* path, int size) {
  std::vector<std::vector<std::pair<int, int>>> openings;
  std::ifstream in(path, std::ios::binary);
  if (!in) return openings;
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<RecordProblem> problems;
  read_game_records(
      text.str(), {},
      [&](const GameRecord& game) {
        if (game.width != size || game.height != size || game.stone_count < LONG_GAME_MOVES) {
          return;
        }
        std::vector<std::pair<int, int>> stones;
        for (int i = 0; i < OPENING_MOVES; ++i) stones.push_back({game.xs[i], game.ys[i]});
        openings.push_back(stones);
      },
      problems);
  return openings;
}

double elo_of(double score) {
  if (score <= 0.0) return -INFINITY;
  if (score >= 1.0) return INFINITY;
  return -400.0 * std::log10(1.0 / score - 1.0);
}

double score_of(double elo) {
  return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0));
}

// The log-likelihood ratio of Elo elo1 against elo0 after games with the given results (2 win,
// 1 draw, 0 loss), in the usual normal approximation of sequential tests of Elo.
double sprt_llr(const std::vector<int>& results, double elo0, double elo1) {
  const int n = static_cast<int>(results.size());
  if (n == 0) return 0.0;
  double sum = 0, squares = 0;
  for (const int r : results) {
    sum += r / 2.0;
    squares += (r / 2.0) * (r / 2.0);
  }
  const double mean = sum / n;
  const double variance = squares / n - mean * mean;
  if (variance <= 0.0) return 0.0;
  const double s0 = score_of(elo0), s1 = score_of(elo1);
  return n * (s1 - s0) * (2.0 * mean - s0 - s1) / (2.0 * variance);
}

// The bounds of a test with 5 % errors of each kind.
constexpr double SPRT_LOWER = -2.944438979166440;  // log(0.05 / 0.95)
constexpr double SPRT_UPPER = 2.944438979166440;

// What a run asks for, from its command line.
struct MatchPlan {
  const char* engine_path;
  MatchSides sides;
  int pairs, size, turn_ms;
  int even_opening_ms, screen_ms;
  int64_t balance;
  const std::vector<std::vector<std::pair<int, int>>>* openings;
  const char* record_path;
  double sprt_elo0, sprt_elo1;  // no test when sprt_elo1 is not above sprt_elo0
  std::string folder;
};

// What the run has found so far. The pairs running at once share it, and the generator, under
// `lock`.
struct MatchTally {
  std::mutex lock;
  int next_pair = 0;
  size_t next_opening = 0;
  bool stop = false;
  std::vector<int> results;
  double llr = 0;
  int solver_moves = 0, proven_wins = 0, cut_defences = 0, errors = 0;
  int screened_out = 0, rated_decided = 0;
  TimeUse time[2];  // the solver side's, then the other side's, of the games without errors
};

bool sprt_asked(const MatchPlan& plan) {
  return plan.sprt_elo1 > plan.sprt_elo0;
}

// A pair's opening. The draws (and the rating by the in-process search, which has one state) take
// the lock; the engines that propose and screen openings run outside it.
std::vector<std::pair<int, int>> choose_opening(const MatchPlan& plan, MatchTally& tally,
                                                const std::string& folder) {
  std::vector<std::pair<int, int>> opening;
  const int most_tries = plan.balance > 0 ? BALANCE_TRIES : plan.screen_ms > 0 ? SCREEN_TRIES : 1;
  for (int tries = 0; tries < most_tries; ++tries) {
    opening.clear();
    if (plan.even_opening_ms > 0)
      opening = even_opening(plan.engine_path, plan.size, plan.even_opening_ms, folder);
    {
      const std::lock_guard<std::mutex> held(tally.lock);
      if (opening.empty()) {
        opening = plan.openings->empty()
                      ? random_opening(plan.size, plan.size, next_random)
                      : (*plan.openings)[tally.next_opening++ % plan.openings->size()];
      }
      if (plan.balance > 0) {
        const double value = opening_value(plan.size, plan.sides.rule, opening, plan.balance);
        if (value < BALANCED_LOW || value > BALANCED_HIGH) {
          ++tally.rated_decided;
          continue;
        }
      }
    }
    if (plan.screen_ms > 0 &&
        !opening_undecided(
            plan.sides.baseline_path != nullptr ? plan.sides.baseline_path : plan.engine_path,
            other_side_lines(plan.sides), plan.sides.rule, plan.size, plan.screen_ms, opening,
            folder)) {
      const std::lock_guard<std::mutex> held(tally.lock);
      ++tally.screened_out;
      continue;
    }
    break;
  }
  return opening;
}

// Counts a finished game, prints it and records it; the caller holds the lock.
void count_game(const MatchPlan& plan, MatchTally& tally, const MatchGame& game,
                bool solver_first) {
  std::printf("game %zu: solver side %s, %d moves, result %s%s%s%s\n", tally.results.size() + 1,
              solver_first ? "first" : "second", game.moves,
              game.solver_result == 2   ? "win"
              : game.solver_result == 0 ? "loss"
                                        : "draw",
              game.on_time ? " on time" : "",
              game.error.empty() ? "" : ", error: ", game.error.c_str());
  // Long games are worth their figures before the run ends.
  for (int side = 0; side < 2; ++side) {
    std::printf("  %s\n", time_use_line(side == 0 ? "the solver side" : "the other side",
                                        summarize_time_use(game.time[side]),
                                        plan.turn_ms - MANAGER_LATENCY_MS)
                              .c_str());
  }
  std::fflush(stdout);
  if (plan.record_path != nullptr)
    std::ofstream(plan.record_path, std::ios::app) << game.record << "\n";
  if (!game.error.empty()) {
    ++tally.errors;
    return;
  }
  tally.results.push_back(game.solver_result);
  tally.solver_moves += game.solver_moves;
  tally.proven_wins += game.proven_wins;
  tally.cut_defences += game.cut_defences;
  for (int side = 0; side < 2; ++side) add_time_use(tally.time[side], game.time[side]);
}

// The pairs of one job, in its own folder, until every pair is taken or the test has decided.
// Pairs already under way when the test decides still count.
void play_pairs(const MatchPlan& plan, MatchTally& tally, int job) {
  const std::string folder = plan.folder + "/" + std::to_string(job);
  for (;;) {
    {
      const std::lock_guard<std::mutex> held(tally.lock);
      if (tally.stop || tally.next_pair >= plan.pairs) return;
      ++tally.next_pair;
    }
    const std::vector<std::pair<int, int>> opening = choose_opening(plan, tally, folder);
    MatchGame games[2];
    for (const bool solver_first : {true, false}) {
      games[solver_first ? 0 : 1] = play(plan.engine_path, plan.sides, plan.size, plan.turn_ms,
                                         solver_first, opening, folder);
    }
    const std::lock_guard<std::mutex> held(tally.lock);
    count_game(plan, tally, games[0], true);
    count_game(plan, tally, games[1], false);
    if (sprt_asked(plan)) {
      tally.llr = sprt_llr(tally.results, plan.sprt_elo0, plan.sprt_elo1);
      if (tally.llr <= SPRT_LOWER || tally.llr >= SPRT_UPPER) tally.stop = true;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  MatchPlan plan{};
  int jobs = 1;
  while (argc > 2 && std::strncmp(argv[1], "--", 2) == 0) {
    if (std::strcmp(argv[1], "--design") == 0) {
      plan.sides.design = true;
      ++argv;
      --argc;
      continue;
    }
    if (std::strcmp(argv[1], "--baseline") == 0) {
      plan.sides.baseline_path = argv[2];
    } else if (std::strcmp(argv[1], "--rule") == 0) {
      plan.sides.rule = std::atoi(argv[2]);
    } else if (std::strcmp(argv[1], "--sprt") == 0) {
      plan.sprt_elo1 = std::atof(argv[2]);
    } else if (std::strcmp(argv[1], "--elo0") == 0) {
      plan.sprt_elo0 = std::atof(argv[2]);
    } else if (std::strcmp(argv[1], "--match") == 0) {
      plan.sides.match_ms = std::max(std::atoi(argv[2]), 0);
    } else if (std::strcmp(argv[1], "--jobs") == 0) {
      jobs = std::max(std::atoi(argv[2]), 1);
    } else if (std::strcmp(argv[1], "--even-openings") == 0) {
      plan.even_opening_ms = std::atoi(argv[2]);
    } else if (std::strcmp(argv[1], "--screen") == 0) {
      plan.screen_ms = std::atoi(argv[2]);
    } else if (std::strcmp(argv[1], "--balance") == 0) {
      plan.balance = std::atol(argv[2]);
    } else if (std::strcmp(argv[1], "--record") == 0) {
      plan.record_path = argv[2];
    } else {
      break;
    }
    argv += 2;
    argc -= 2;
  }
  if (argc < 2 || std::strncmp(argv[1], "--", 2) == 0) {
    std::fprintf(
        stderr,
        "usage: %s [--baseline OTHER] [--design] [--rule N] [--sprt ELO1] [--elo0 ELO0] "
        "[--jobs N] [--match MS] [--even-openings MS] [--screen MS] [--balance ITERATIONS] "
        "[--record FILE] ENGINE [PAIRS] [SIZE] [TURN_MS] [SEED] [GAMES_FILE]\n",
        argv[0]);
    return 2;
  }
  plan.engine_path = argv[1];
  plan.pairs = argc > 2 ? std::atoi(argv[2]) : 5;
  plan.size = argc > 3 ? std::atoi(argv[3]) : 20;
  plan.turn_ms = argc > 4 ? std::atoi(argv[4]) : 1000;
  seed_random(argc > 5 ? static_cast<uint32_t>(std::atol(argv[5])) : 1);
  std::vector<std::vector<std::pair<int, int>>> openings;
  if (argc > 6) {
    openings = recorded_openings(argv[6], plan.size);
    if (openings.empty()) {
      std::fprintf(stderr, "%s holds no game of %dx%d with %d moves or more\n", argv[6], plan.size,
                   plan.size, LONG_GAME_MOVES);
      return 1;
    }
  }
  plan.openings = &openings;
  MatchTally tally;
  // A seed picks where in the file the openings start, so that runs can differ.
  tally.next_opening = openings.empty() ? 0 : next_random(openings.size());
  plan.folder = (std::filesystem::temp_directory_path() / "lorvix-match-XXXXXX").string();
  if (!mkdtemp(plan.folder.data())) return 1;

  // One job plays the pairs in order, and a seed then gives the same openings every run.
  if (jobs == 1) {
    play_pairs(plan, tally, 0);
  } else {
    std::vector<std::thread> workers;
    for (int job = 0; job < jobs; ++job)
      workers.emplace_back([&plan, &tally, job] { play_pairs(plan, tally, job); });
    for (std::thread& worker : workers) worker.join();
  }
  std::filesystem::remove_all(plan.folder);

  const std::vector<int>& results = tally.results;
  const int n = static_cast<int>(results.size());
  if (n == 0) return 1;
  double sum = 0, squares = 0;
  int wins = 0, draws = 0, losses = 0;
  for (const int r : results) {
    const double s = r / 2.0;
    sum += s;
    squares += s * s;
    wins += r == 2;
    draws += r == 1;
    losses += r == 0;
  }
  const double score = sum / n;
  const double deviation = std::sqrt(std::max(squares / n - score * score, 0.0) / n);
  std::printf("%dx%d, %d ms a move: %d games (+%d =%d -%d), %d with errors\n", plan.size, plan.size,
              plan.turn_ms, n, wins, draws, losses, tally.errors);
  if (plan.screen_ms > 0) std::printf("openings screened out: %d\n", tally.screened_out);
  if (plan.balance > 0) std::printf("openings rated decided: %d\n", tally.rated_decided);
  if (sprt_asked(plan)) {
    std::printf("SPRT elo0 %.0f, elo1 %.0f: LLR %.2f in [%.2f, %.2f]: %s\n", plan.sprt_elo0,
                plan.sprt_elo1, tally.llr, SPRT_LOWER, SPRT_UPPER,
                tally.llr >= SPRT_UPPER   ? "H1 accepted (gain)"
                : tally.llr <= SPRT_LOWER ? "H0 accepted (no gain)"
                                          : "undecided");
  }
  std::printf("score of the solver side: %.3f, Elo %+.0f, 95%% interval [%+.0f, %+.0f]\n", score,
              elo_of(score), elo_of(score - 1.96 * deviation), elo_of(score + 1.96 * deviation));
  std::printf("solver decided %d of %d moves (%.1f%%): %d proven wins, %d cut defences\n",
              tally.proven_wins + tally.cut_defences, tally.solver_moves,
              tally.solver_moves > 0
                  ? 100.0 * (tally.proven_wins + tally.cut_defences) / tally.solver_moves
                  : 0.0,
              tally.proven_wins, tally.cut_defences);
  for (int side = 0; side < 2; ++side) {
    std::printf("%s\n", time_use_line(side == 0 ? "the solver side" : "the other side",
                                      summarize_time_use(tally.time[side]),
                                      plan.turn_ms - MANAGER_LATENCY_MS)
                            .c_str());
  }
  return 0;
}
