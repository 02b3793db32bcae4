/*
 * Turns the text an engine writes into typed values and gathers its thinking lines into a report.
 * read_engine_line classifies one line into an EngineLine; apply_thinking_line then folds such
 * lines, in the order they arrived, into a ThinkingReport, with a PvBlock that the caller keeps
 * between calls. Both stages share the word and number helpers, which work on views of the text.
 * parse_move_line and parse_swap2_answer stand apart from that path: they read strictly and take
 * the whole line or refuse it.
 */
#include "manager/engine_output.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "rules/geometry.h"

namespace {

std::string_view trim(std::string_view text) {
  // The cast matters: std::isspace is undefined for a negative char, which a byte above 127 may
  // be.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// Does text begin with the word (upper case, or any case when lenient), followed by a blank or
// the end? rest is what follows the blank, trimmed when lenient.
bool starts_with_word(std::string_view text, std::string_view word, Reading reading,
                      std::string_view& rest) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((reading == Reading::LENIENT ? std::toupper(c) : c) != word[i]) return false;
  }
  // The word must end here, so "OKAY" is not read as "OK".
  if (text.size() > word.size()) {
    char next = text[word.size()];
    if (next != ' ' && (reading == Reading::STRICT || next != '\t')) return false;
  }
  rest = text.substr(word.size());
  // The strict reading drops the one separating blank; further blanks stay part of rest.
  if (reading == Reading::LENIENT) {
    rest = trim(rest);
  } else if (!rest.empty()) {
    rest.remove_prefix(1);
  }
  return true;
}

// A whole number with blanks around it, within the type's range.
template <typename Number>
bool read_number(std::string_view text, Number& value) {
  text = trim(text);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must reach the end of the text: "12a" fails, though value already holds 12 by then.
  return error == std::errc() && end == text.data() + text.size();
}

// Stops at the first piece that is no point and keeps those before it: "7,7 8,8 x 9,9" gives two
// points.
std::vector<Point> read_points(std::string_view text) {
  std::vector<Point> points;
  while (true) {
    text = trim(text);
    if (text.empty()) break;
    std::size_t blank = text.find_first_of(" \t");
    Point point;
    if (!read_point(text.substr(0, blank), point, Reading::LENIENT)) break;
    points.push_back(point);
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank);
  }
  return points;
}

}  // namespace

bool read_point(std::string_view text, Point& point, Reading reading) {
  if (reading == Reading::STRICT) return parse_cell_text(text, point.x, point.y);
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  // x is stored before y is tried, so a failed read may leave point changed.
  return read_number(text.substr(0, comma), point.x) &&
         read_number(text.substr(comma + 1), point.y);
}

bool parse_move_line(const std::string& line, int& x, int& y) {
  Point point;
  if (!read_point(line, point, Reading::STRICT)) return false;
  x = point.x;
  y = point.y;
  return true;
}

bool parse_swap2_answer(const std::string& line, bool& swap,
                        std::vector<std::pair<int, int>>& cells) {
  cells.clear();
  swap = line == "SWAP";
  if (swap) return true;
  size_t at = 0;
  for (;;) {
    // For the last piece find gives npos, which min turns into the end of the line.
    const size_t end = std::min(line.find(' ', at), line.size());
    int x, y;
    // Two blanks in a row, or one at the end, make an empty piece, which is no move and fails the
    // whole answer; cells then still holds the moves before it.
    if (!parse_move_line(line.substr(at, end - at), x, y)) return false;
    cells.push_back({x, y});
    if (end == line.size()) return true;
    at = end + 1;
  }
}

EngineLine read_engine_line(std::string_view raw, Reading reading) {
  std::string_view line = reading == Reading::LENIENT ? trim(raw) : raw;
  EngineLine result;
  std::string_view rest;
  // A message with a comma in it cannot pass for a move, since the text before the comma must be a
  // number throughout.
  if (read_point(line, result.point, reading)) {
    result.kind = LineKind::MOVE;
  } else if (starts_with_word(line, "OK", reading, rest) && rest.empty()) {
    result.kind = LineKind::OK;
  } else if (starts_with_word(line, "ERROR", reading, rest)) {
    result.kind = LineKind::ERROR;
    result.text = rest;
  } else if (starts_with_word(line, "UNKNOWN", reading, rest)) {
    result.kind = LineKind::UNKNOWN;
    result.text = rest;
  } else if (starts_with_word(line, "FORBID", reading, rest)) {
    // Two digits of x, two of y, for each point, then a full stop.
    result.kind = LineKind::FORBID;
    // "0708." gives x 7 and y 8; the full stop left over is shorter than four characters and ends
    // the loop.
    for (std::size_t i = 0; i + 4 <= rest.size(); i += 4) {
      int x = 0, y = 0;
      if (!read_number(rest.substr(i, 2), x) || !read_number(rest.substr(i + 2, 2), y)) {
        break;
      }
      result.cells.push_back({x, y});
    }
  } else if (starts_with_word(line, "MESSAGE", reading, rest)) {
    std::string_view realtime;
    std::string_view best;
    if (starts_with_word(rest, "REALTIME", reading, realtime)) {
      result.kind = LineKind::REALTIME;
      // BEST without a readable point stays REALTIME, which apply_thinking_line ignores.
      if (starts_with_word(realtime, "BEST", reading, best) &&
          read_point(best, result.point, reading)) {
        result.kind = LineKind::REALTIME_BEST;
      }
    } else {
      result.kind = LineKind::MESSAGE;
      result.text = rest;
    }
  } else if (starts_with_word(line, "INFO", reading, rest) && !rest.empty()) {
    result.kind = LineKind::INFO;
    std::size_t blank = rest.find_first_of(" \t");
    std::string_view key = rest.substr(0, blank);
    // Folded to upper case in the strict reading too, because apply_thinking_line compares keys
    // with upper-case names.
    for (char c : key) result.key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (blank != std::string_view::npos) result.text = trim(rest.substr(blank));
  }
  return result;
}

// Values collect in block.values and reach the report at DONE, so a block cut off by the next PV
// leaves no trace there.
void apply_thinking_line(const EngineLine& line, PvBlock& block, ThinkingReport& report) {
  if (line.kind == LineKind::REALTIME_BEST) {
    report.best = line.point;
    return;
  }
  if (line.kind != LineKind::INFO) return;
  const std::string& key = line.key;
  std::string_view value = line.text;
  if (key == "PV") {
    std::string_view done;
    if (starts_with_word(value, "DONE", Reading::LENIENT, done)) {
      if (block.open && block.is_best) {
        ThinkingReport& v = block.values;
        // A value this block did not give leaves the report's older one in place.
        if (v.winrate) report.winrate = v.winrate;
        if (!v.eval.empty()) report.eval = v.eval;
        if (v.depth) report.depth = v.depth;
        if (v.nodes) report.nodes = v.nodes;
        if (v.speed) report.speed = v.speed;
        if (!v.line.empty()) {
          report.line = v.line;
          report.best = v.line.front();
        }
      }
      block.open = false;
      return;
    }
    // Blocks come best first, numbered from 0 or from 1: the lowest number seen is the best.
    long long index = 0;
    if (!read_number(value, index)) return;
    block.open = true;
    // With blocks 1, 2, 1 the first sets lowest_index to 1, the second is passed over and the
    // third is best again; a later 0 would take over.
    block.is_best = block.lowest_index < 0 || index <= block.lowest_index;
    if (block.is_best) block.lowest_index = index;
    block.values = {};
    return;
  }
  if (!block.open) return;
  ThinkingReport& v = block.values;
  long long number = 0;
  if (key == "DEPTH" && read_number(value, number)) {
    v.depth = number;
  } else if ((key == "TOTALNODES" || (key == "NODES" && !v.nodes)) && read_number(value, number)) {
    // NODES fills an empty field and TOTALNODES overwrites it, so NODES 300 and TOTALNODES 5000
    // give 5000 in either order.
    v.nodes = number;
  } else if (key == "SPEED" && read_number(value, number)) {
    v.speed = number;
  } else if (key == "WINRATE") {
    // strtod needs a terminated string, which a view does not promise.
    std::string text(value);
    char* end = nullptr;
    double rate = std::strtod(text.c_str(), &end);
    // "55" and "0.5%" leave the winrate untold, and NaN fails both comparisons.
    if (end != text.c_str() && *end == '\0' && rate >= 0.0 && rate <= 1.0) v.winrate = rate;
  } else if (key == "EVAL") {
    v.eval = std::string(value.substr(0, 16));
  } else if (key == "BESTLINE") {
    v.line = read_points(value);
  }
}
