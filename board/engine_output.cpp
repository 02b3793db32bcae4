/*
 * Turns raw output lines of an engine into typed records and folds those about its thinking into a
 * report. parse_engine_line keeps no state: it tries one shape after another and fills the fields
 * that belong to the kind it found. apply_thinking_line carries state from line to line in the
 * caller's PvBlock, so lines must be fed in the order they arrived. Values of a block wait there
 * and reach the report only when the closing line comes.
 */
#include "engine_output.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace board {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// Case-insensitive: does text begin with the word (followed by a blank or the end)?
bool starts_with_word(std::string_view text, std::string_view word, std::string_view& rest) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Only the text is raised to upper case, so word itself must be given in upper case.
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  // "OKAY" does not match "OK": the character after the word is neither a blank nor a tab.
  if (text.size() > word.size() && text[word.size()] != ' ' && text[word.size()] != '\t') {
    return false;
  }
  rest = trim(text.substr(word.size()));
  return true;
}

// True only when the whole trimmed text is one number that fits. value may be changed on failure
// too ("12a" stores 12), so read it only after true.
bool parse_int(std::string_view text, int& value) {
  text = trim(text);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool parse_long(std::string_view text, long long& value) {
  text = trim(text);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Stops at the first word that is not a cell and keeps those before it: "7,7 8,8 x 9,9" gives two
// cells.
std::vector<Cell> parse_cells(std::string_view text) {
  std::vector<Cell> cells;
  while (true) {
    text = trim(text);
    if (text.empty()) break;
    std::size_t blank = text.find_first_of(" \t");
    Cell cell;
    if (!parse_cell(text.substr(0, blank), cell)) break;
    cells.push_back(cell);
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank);
  }
  return cells;
}

}  // namespace

// Splits at the first comma, so "1,2,3" fails: "2,3" is not a number. Blanks around either number
// are accepted, since parse_int trims.
bool parse_cell(std::string_view text, Cell& cell) {
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  return parse_int(text.substr(0, comma), cell.x) && parse_int(text.substr(comma + 1), cell.y);
}

EngineLine parse_engine_line(std::string_view raw) {
  std::string_view line = trim(raw);
  EngineLine result;
  std::string_view rest;
  // The move has no keyword and is tried first; "MESSAGE 1,2" still falls through because "MESSAGE
  // 1" is not a number.
  if (parse_cell(line, result.cell)) {
    result.kind = LineKind::MOVE;
  } else if (starts_with_word(line, "OK", rest) && rest.empty()) {
    result.kind = LineKind::OK;
  } else if (starts_with_word(line, "ERROR", rest)) {
    result.kind = LineKind::ERROR;
    result.text = rest;
  } else if (starts_with_word(line, "UNKNOWN", rest)) {
    result.kind = LineKind::UNKNOWN;
    result.text = rest;
  } else if (starts_with_word(line, "FORBID", rest)) {
    // Two digits of x, two of y, for each point, then a full stop.
    result.kind = LineKind::FORBID;
    // "0708." gives x 7, y 8 at i = 0; at i = 4 fewer than four characters are left, so the full
    // stop ends the loop.
    for (std::size_t i = 0; i + 4 <= rest.size(); i += 4) {
      int x = 0, y = 0;
      if (!parse_int(rest.substr(i, 2), x) || !parse_int(rest.substr(i + 2, 2), y)) break;
      result.cells.push_back({x, y});
    }
  } else if (starts_with_word(line, "MESSAGE", rest)) {
    std::string_view realtime;
    std::string_view best;
    if (starts_with_word(rest, "REALTIME", realtime)) {
      result.kind = LineKind::REALTIME;
      // Without a readable cell after BEST the line stays a plain REALTIME.
      if (starts_with_word(realtime, "BEST", best) && parse_cell(best, result.cell)) {
        result.kind = LineKind::REALTIME_BEST;
      }
    } else {
      result.kind = LineKind::MESSAGE;
      result.text = rest;
    }
  } else if (starts_with_word(line, "INFO", rest) && !rest.empty()) {
    result.kind = LineKind::INFO;
    std::size_t blank = rest.find_first_of(" \t");
    std::string_view key = rest.substr(0, blank);
    for (char c : key) result.key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (blank != std::string_view::npos) result.text = trim(rest.substr(blank));
  }
  return result;
}

void apply_thinking_line(const EngineLine& line, PvBlock& block, ThinkingReport& report) {
  if (line.kind == LineKind::REALTIME_BEST) {
    report.best = line.cell;
    return;
  }
  if (line.kind != LineKind::INFO) return;
  const std::string& key = line.key;
  std::string_view value = line.text;
  if (key == "PV") {
    std::string_view done;
    if (starts_with_word(value, "DONE", done)) {
      // A block that is not the best is closed without a trace. For the best one, a field it did
      // not tell leaves the report's earlier value in place.
      if (block.open && block.is_best) {
        ThinkingReport& v = block.values;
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
    // A PV value that is neither DONE nor a number changes nothing, not even an open block.
    if (!parse_long(value, index)) return;
    block.open = true;
    // For blocks 1, 2, 1 the first is best, 2 is not, and the second 1 is best again because equal
    // counts: a later round replaces the earlier one.
    block.is_best = block.lowest_index < 0 || index <= block.lowest_index;
    if (block.is_best) block.lowest_index = index;
    block.values = {};
    return;
  }
  if (!block.open) return;
  ThinkingReport& v = block.values;
  long long number = 0;
  if (key == "DEPTH" && parse_long(value, number)) {
    v.depth = number;
  } else if ((key == "TOTALNODES" || (key == "NODES" && !v.nodes)) && parse_long(value, number)) {
    // TOTALNODES wins in either order: it overwrites a NODES count, while NODES is taken only when
    // no count is there yet.
    v.nodes = number;
  } else if (key == "SPEED" && parse_long(value, number)) {
    v.speed = number;
  } else if (key == "WINRATE") {
    // strtod needs a terminated text, which a string_view does not promise.
    std::string text(value);
    char* end = nullptr;
    double rate = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && *end == '\0' && rate >= 0.0 && rate <= 1.0) v.winrate = rate;
  } else if (key == "EVAL") {
    v.eval = std::string(value.substr(0, 16));
  } else if (key == "BESTLINE") {
    v.line = parse_cells(value);
  }
}

}  // namespace board
