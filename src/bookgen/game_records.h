// Game records (corpus lines, Piskvork .psq files, match-runner SGF) and the book pairs that the
// winner's moves of a recorded game give, taken exactly as learning would store them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bookgen/book_build.h"
#include "types.h"

// One game as its record gives it. Stone i (0-based, its move number) lies at (xs[i], ys[i])
// and belongs to sides[i] (0 the first player, 1 the second). Coordinates lie on the board; a
// cell may still repeat, which the replay refuses.
struct GameRecord {
  int width;
  int height;
  int stone_count;
  int opening_stones;   // leading stones that are replayed but never recorded
  char claimed_result;  // 'B' first player won, 'W' second, 'D' draw, 0 not stated
  int line;             // line of its file on which the game starts
  int8_t xs[MAX_CELLS];
  int8_t ys[MAX_CELLS];
  uint8_t sides[MAX_CELLS];
};

enum class RecordFormat { UNKNOWN, GAME_LINES, PSQ, SGF };

// A part of a file that gave no game: the line it starts on and why.
struct RecordProblem {
  int line;
  std::string message;
};

// Recognised by the first non-blank text: '(' SGF, "Piskvorky" .psq, a digit game lines.
RecordFormat detect_record_format(std::string_view text);

// Reads every game of a file. Game lines: "<width> <height> <B|W|D> <x,y> ...", one game per
// line, 0-based; opening_lengths, when not empty, gives per game line its opening stones.
// .psq: a "Piskvorky WxH, ..." header, then 1-based "x,y,time" lines; whatever follows the
// moves is ignored. SGF: one or more game trees with SZ[n] or SZ[w:h] and ;B[..]/;W[..] moves,
// letters from a = 0, the column first. Every game read goes to on_game; each part that gives
// no game adds a problem (an empty or unrecognised text is one problem for the whole file).
// Returns the number of games read.
int read_game_records(std::string_view text, const std::vector<int>& opening_lengths,
                      const std::function<void(const GameRecord&)>& on_game,
                      std::vector<RecordProblem>& problems);

enum class ReplayResult { WON, NOT_WON, ILLEGAL };

// Replays the game on a fresh root of its size, the winner's stones as the engine's. WON: the
// last stone completes five for its side (and agrees with a stated result); then pairs receives
// the winner's moves that the engine would hand to learning_store had it played them and won,
// move numbers 1 .. w - 4 for a winning move w, opening stones left out. NOT_WON: no five
// (draws, games lost on time). ILLEGAL: a stone on an occupied cell, a five before the last
// stone, or a stated result that the stones contradict; problem says which.
ReplayResult replay_game(const GameRecord& game, std::vector<BookPair>& pairs,
                         std::string& problem);
