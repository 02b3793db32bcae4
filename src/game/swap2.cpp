#include "game/swap2.h"

#include <algorithm>
#include <cmath>

#include "game/analysis.h"
#include "game/game.h"
#include "platform/platform.h"
#include "search/driver.h"
#include "search/node.h"

namespace {

// The shortest search worth a share of the turn: the opening tries as many candidates as fit.
constexpr int64_t MIN_SHARE_MS = 50;
constexpr int MAX_OPENING_CANDIDATES = 6;
// Proposed stones stay within this distance of the centre, where real openings are played.
constexpr int OPENING_RADIUS = 3;
// A side's chance this close to even is within the search's error: the engine does not pick a
// colour on it but places the fourth and fifth stones and leaves the choice to the opponent.
constexpr float EVEN_MARGIN = 0.03f;
// A fifth stone's rate counts only from this many visits on; fewer are mostly noise.
constexpr int32_t MIN_RATED_VISITS = 20;

// The side to move's best move and its chance after it, 0 .. 1.
struct Evaluation {
  int x = -1;
  int y = -1;
  float rate = 0.5f;
  bool searched = false;  // false: no iteration went through the move, the rate says nothing
};

int64_t turn_elapsed_ms(const TurnControl& control) {
  return static_cast<uint32_t>(tick_count() - control.start_tick);
}

bool stop_requested(const TurnControl& control) {
  return control.stop != nullptr && control.stop->load() > 0;
}

// A new game holding the stones, black first; the engine has the colour that moves next.
void set_up(Game& game, const MoveCode* stones, int count) {
  game_restart(game);
  for (int i = 0; i < count; ++i) {
    const CellValue side = i % 2 == count % 2 ? ENGINE_STONE : OPPONENT_STONE;
    place_on_root(game, move_x(stones[i]), move_y(stones[i]), side);
  }
}

// What one move's search would get on the current root, counted from the command.
int64_t turn_budget_ms(Game& game, const TurnControl& control) {
  return compute_search_limits(*prepare_root(game, control.notice)).time_budget_ms;
}

// Searches the root until the turn's clock reaches end_ms and rates the move the engine would
// play. The graph stays: a later call with a later end goes on with it.
Evaluation search_root(Game& game, const TurnControl& control, int64_t end_ms) {
  prepare_root(game, control.notice);
  TurnControl quiet = control;
  quiet.progress = false;
  search_game_root(game, quiet, end_ms);
  const ChosenMove best = current_best_move(game);
  MoveAnalysis analysis;
  if (analyse_root_moves(game, best, 1, &analysis) == 0) return {};
  return {best.x, best.y, analysis.win_rate, analysis.visits > 0};
}

// Three distinct cells near the centre: black, white, black.
void random_opening(const Game& game, MoveCode* stones) {
  const Geometry board = game_geometry(game);
  const int left = std::max(board.width / 2 - OPENING_RADIUS, 0);
  const int top = std::max(board.height / 2 - OPENING_RADIUS, 0);
  const int width = std::min(board.width / 2 + OPENING_RADIUS, board.width - 1) - left + 1;
  const int height = std::min(board.height / 2 + OPENING_RADIUS, board.height - 1) - top + 1;
  for (int placed = 0; placed < 3;) {
    const MoveCode cell = make_move_code(left + static_cast<int>(next_random(width)),
                                         top + static_cast<int>(next_random(height)));
    if (std::find(stones, stones + placed, cell) == stones + placed) stones[placed++] = cell;
  }
}

// How far from even the evaluation leaves the side to move; an unsearched one is worse than any
// searched one.
float distance_from_even(const Evaluation& evaluation) {
  return evaluation.searched ? std::fabs(evaluation.rate - 0.5f) : 1.0f;
}

// Random openings, each searched for an equal share of the turn with white to move: the one
// whose rate is nearest to even.
Swap2Answer propose_opening(Game& game, const TurnControl& control) {
  MoveCode candidate[3];
  random_opening(game, candidate);
  set_up(game, candidate, 3);
  const int64_t budget = turn_budget_ms(game, control);
  const int64_t from = turn_elapsed_ms(control);
  const int count = static_cast<int>(
      std::clamp<int64_t>((budget - from) / MIN_SHARE_MS, 1, MAX_OPENING_CANDIDATES));
  Swap2Answer answer{.count = 3};
  float best = 2.0f;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      random_opening(game, candidate);
      set_up(game, candidate, 3);
    }
    const float distance =
        distance_from_even(search_root(game, control, from + (budget - from) * (i + 1) / count));
    if (distance < best) {
      best = distance;
      std::copy(candidate, candidate + 3, answer.stones);
    }
    if (stop_requested(control)) break;
  }
  return answer;
}

// Among black's moves at the root searched often enough, the one after which black's chance is
// nearest to even; the best move when none was.
MoveCode most_even_move(const Game& game) {
  MoveAnalysis analyses[MAX_ANALYSED_MOVES];
  const ChosenMove best_move = current_best_move(game);
  const int count = analyse_root_moves(game, best_move, MAX_ANALYSED_MOVES, analyses);
  MoveCode chosen = make_move_code(best_move.x, best_move.y);
  float best = 2.0f;
  for (int i = 0; i < count; ++i) {
    if (analyses[i].visits < MIN_RATED_VISITS) continue;
    const float distance = std::fabs(analyses[i].win_rate - 0.5f);
    if (distance < best) {
      best = distance;
      chosen = make_move_code(analyses[i].x, analyses[i].y);
    }
  }
  return chosen;
}

// The first half of the turn rates the opening with white to move. A clear side is taken: black
// at once, or white with the rest of the turn spent on the fourth stone. Too close to call, white's
// best fourth stone and, after the second half's search, the black fifth that leaves it most even.
Swap2Answer choose_after_three(Game& game, const Swap2Position& position,
                               const TurnControl& control) {
  set_up(game, position.stones, 3);
  const int64_t budget = turn_budget_ms(game, control);
  const int64_t from = turn_elapsed_ms(control);
  const Evaluation white = search_root(game, control, from + (budget - from) / 2);
  if (white.searched && white.rate < 0.5f - EVEN_MARGIN) return {.swap = true};
  if (white.searched && white.rate > 0.5f + EVEN_MARGIN) {
    const Evaluation fourth = search_root(game, control, budget);
    return {.count = 1, .stones = {make_move_code(fourth.x, fourth.y)}};
  }
  const MoveCode fourth = make_move_code(white.x, white.y);
  const MoveCode stones[4] = {position.stones[0], position.stones[1], position.stones[2], fourth};
  set_up(game, stones, 4);
  search_root(game, control, budget);
  return {.count = 2, .stones = {fourth, most_even_move(game)}};
}

// The whole turn rates the position with white to move; the engine takes the better side.
Swap2Answer choose_after_five(Game& game, const Swap2Position& position,
                              const TurnControl& control) {
  set_up(game, position.stones, 5);
  const Evaluation white = search_root(game, control, turn_budget_ms(game, control));
  if (white.searched && white.rate < 0.5f) return {.swap = true};
  return {.count = 1, .stones = {make_move_code(white.x, white.y)}};
}

}  // namespace

Swap2Answer think_swap2(Game& game, const Swap2Position& position, const TurnControl& control) {
  Swap2Answer answer;
  if (position.count == 0) {
    answer = propose_opening(game, control);
  } else if (position.count == 3) {
    answer = choose_after_three(game, position, control);
  } else {
    answer = choose_after_five(game, position, control);
  }
  game_restart(game);
  return answer;
}
