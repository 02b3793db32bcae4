// Reading what an engine writes: points "x,y", each output line classified, the thinking lines
// of the GUI extension gathered into one report. Two readings: strict, the exact form the
// protocol prescribes, for tests and matches that judge an engine by it; lenient, blanks and
// letter case forgiven, for a board that shows whatever an engine says. Engines that write no
// thinking lines are fine: the report stays empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A point of the board as engines write it: column x, row y, from 0.
struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

enum class Reading {
  STRICT,   // a point is an optional minus and one to nine digits on each side of the comma,
            // without a leading zero (as "%d" writes them);
            // words in upper case; nothing else on the line, not even a blank
  LENIENT,  // blanks around the line and the numbers, words in any case, any int
};

enum class LineKind {
  MOVE,           // "x,y": the engine's move
  OK,             // answer to START, RESTART, TAKEBACK
  ERROR,          // "ERROR ...": a command was refused
  UNKNOWN,        // "UNKNOWN ...": the engine does not know the command
  FORBID,         // "FORBID xxyy....": black's forbidden points
  REALTIME_BEST,  // "MESSAGE REALTIME BEST x,y"
  REALTIME,       // other "MESSAGE REALTIME ..." lines: progress nobody needs to read
  MESSAGE,        // any other "MESSAGE ..." line, for the person
  INFO,           // "INFO key value" of a thinking block
  OTHER,          // DEBUG lines and anything else
};

struct EngineLine {
  LineKind kind = LineKind::OTHER;
  Point point;               // MOVE, REALTIME_BEST
  std::vector<Point> cells;  // FORBID
  std::string key;           // INFO: the key in upper case
  std::string text;          // MESSAGE, ERROR, UNKNOWN: the rest; INFO: the value
};

// What the engine has told about its current thinking; fields stay empty until told.
struct ThinkingReport {
  std::optional<Point> best;
  std::optional<double> winrate;  // 0 to 1, for the side that thinks
  std::string eval;               // as written: a number, or +Mn / -Mn for a known result
  std::optional<long long> depth;
  std::optional<long long> nodes;
  std::optional<long long> speed;  // nodes per second
  std::vector<Point> line;         // the best line, the first move first
};

// A thinking block in progress ("INFO PV i" ... "INFO PV DONE"). Only the first line of a block
// (PV 0, the best move) reaches the report.
struct PvBlock {
  bool open = false;
  bool is_best = false;
  long long lowest_index = -1;  // the best block's number once one was seen
  ThinkingReport values;
};

// "x,y" and nothing else, in the given reading (strictly: the board geometry's one exact form);
// off-board values are read, for the caller to judge.
bool read_point(std::string_view text, Point& point, Reading reading);
// A move line read strictly, as a match judges an engine's answer.
bool parse_move_line(const std::string& line, int& x, int& y);
// A swap2 answer read strictly: SWAP, or one or more moves separated by single blanks. SWAP
// leaves cells empty.
bool parse_swap2_answer(const std::string& line, bool& swap,
                        std::vector<std::pair<int, int>>& cells);
EngineLine read_engine_line(std::string_view line, Reading reading);
// Feeds one thinking line (REALTIME_BEST or INFO) into the report.
void apply_thinking_line(const EngineLine& line, PvBlock& block, ThinkingReport& report);
