// Plays one game between two engine processes and checks every move on its own board.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How a swap2 opening was settled between the engine that opened it and the other.
struct Swap2Record {
  // The answers in order: the opener's three stones, the other's choice, then the opener's
  // choice when the other placed the fourth and fifth stones.
  std::vector<std::string> answers;
  int opener_colour = -1;  // 0 black, 1 white; -1 not settled
  long longest_answer_ms = 0;
};

// The figures of one game. Everything counted per side is indexed by colour: 0 black, the side of
// the first stone, 1 white.
struct SelfPlayGame {
  std::string error;  // empty when the game ran cleanly
  int moves = 0;      // stones on the board at the end, opening stones included
  std::vector<std::pair<int, int>> stones;  // every stone in order, opening stones first
  int winner = -1;                          // 0 black, 1 white, -1 nobody
  bool said_i_win[2] = {false, false};
  bool said_you_win[2] = {false, false};
  long longest_answer_ms = 0;  // from sending TURN/BEGIN to the move line
  long peak_memory_kb[2] = {0, 0};
  int lost_on_time = -1;            // the side that overstepped its clock, -1 none
  long time_left_ms[2] = {-1, -1};  // each side's match clock at the end, with a clock
  long longest_side_answer_ms[2] = {0, 0};
  std::vector<long> answer_ms[2];  // each side's answers in order, timed as longest_answer_ms
  // Under renju: a stone of black on a forbidden point, which loses.
  int forbidden_moves = 0;
  std::vector<std::string> messages[2];  // the MESSAGE lines each side wrote, in order
  Swap2Record swap2;                     // of a swap2 game
};

// A tournament manager's clocks: each side has match_ms for the whole game and turn_ms for one
// move. time_left goes to the side before every move, the real time of each answer comes off its
// clock, and a side that answers after turn_ms or runs its clock below 0 loses on time.
struct MatchClock {
  long turn_ms;
  long match_ms;
};

// Lines for engine 0 and engine 1 alone, sent after the lines both get.
using EngineInfoLines = std::array<std::vector<std::string>, 2>;

// Both engines get the INFO lines (then engine_info's own), then a game of width x height. Engine 0
// plays the first stone and every second one after it; the opening stones, if any, stand on the
// board before either engine moves, and each engine receives the position as a BOARD block at its
// first turn. The game is judged under the INFO rule value `rule` (which the caller also sends
// among the INFO lines): it ends with a five that wins under the rule, or with black's forbidden
// move. second_engine_path, when given, is the program of engine 1.
SelfPlayGame play_selfplay_game(const char* engine_path, int width, int height,
                                const std::vector<std::string>& info_lines, int answer_timeout_ms,
                                const MatchClock* clock = nullptr,
                                const std::vector<std::pair<int, int>>& opening = {},
                                int32_t rule = 0, const EngineInfoLines& engine_info = {},
                                const char* second_engine_path = nullptr);

// A swap2 game: engine 0 opens with SWAP2BOARD on the empty board, engine 1 answers on its three
// stones, engine 0 chooses again when engine 1 placed the fourth and fifth; every answer is checked
// (form, count, free cells on the board). Then the game is played out as play_selfplay_game plays
// it from the agreed stones, each engine with its chosen colour.
SelfPlayGame play_swap2_game(const char* engine_path, int width, int height,
                             const std::vector<std::string>& info_lines, int answer_timeout_ms,
                             const MatchClock* clock = nullptr, int32_t rule = 0);

// Three to five stones on distinct cells within 3 of the centre (a smaller board: anywhere), the
// first player's first, drawn by draw(n), a number below n: matches and training games start from
// them, so that games of engines that play alike still differ.
std::vector<std::pair<int, int>> random_opening(int width, int height, uint32_t (*draw)(uint32_t));

// A game as a line of the game records: "<width> <height> <result> x,y x,y ...", every stone in
// order; the result is B when the first stone's side won, W when the other did, D otherwise.
std::string game_record_line(int width, int height, const SelfPlayGame& game);
