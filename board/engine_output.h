// Reading what an engine writes: each output line classified, the thinking lines of the GUI
// extension gathered into one report. Engines that write no thinking lines are fine: the report
// stays empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules.h"

namespace board {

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
  Cell cell;                // MOVE, REALTIME_BEST
  std::vector<Cell> cells;  // FORBID
  std::string key;          // INFO: the key in upper case
  std::string text;         // MESSAGE, ERROR, UNKNOWN: the rest; INFO: the value
};

// What the engine has told about its current thinking; fields stay empty until told.
struct ThinkingReport {
  std::optional<Cell> best;
  std::optional<double> winrate;  // 0 to 1, for the side that thinks
  std::string eval;               // as written: a number, or +Mn / -Mn for a known result
  std::optional<long long> depth;
  std::optional<long long> nodes;
  std::optional<long long> speed;  // nodes per second
  std::vector<Cell> line;          // the best line, the first move first
};

// A thinking block in progress ("INFO PV i" ... "INFO PV DONE"). Only the first line of a block
// (PV 0, the best move) reaches the report.
struct PvBlock {
  bool open = false;
  bool is_best = false;
  long long lowest_index = -1;  // the best block's number once one was seen
  ThinkingReport values;
};

EngineLine parse_engine_line(std::string_view line);
// "x,y" with both numbers in range of int and nothing else; false on anything else.
bool parse_cell(std::string_view text, Cell& cell);
// Feeds one thinking line (REALTIME_BEST or INFO) into the report.
void apply_thinking_line(const EngineLine& line, PvBlock& block, ThinkingReport& report);

}  // namespace board
