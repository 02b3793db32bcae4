// The manager kit's reader of engine output: every line of the input in both readings, the
// thinking lines into a report as the board gathers them, and the strict readers' forms
// printed back.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manager/engine_output.h"
#include "rules/geometry.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

void check_line(const std::string& line, PvBlock& block, ThinkingReport& report) {
  const EngineLine strict = read_engine_line(line, Reading::STRICT);
  const EngineLine lenient = read_engine_line(line, Reading::LENIENT);
  apply_thinking_line(lenient, block, report);

  // The strict form of a point is the one the engine prints, and nothing else.
  Point point;
  if (read_point(line, point, Reading::STRICT)) {
    require(cell_text(point.x, point.y) == line);
    Point forgiven;
    require(read_point(line, forgiven, Reading::LENIENT) && forgiven == point);
    require(strict.kind == LineKind::MOVE && lenient.kind == LineKind::MOVE);
  }
  int x = 0, y = 0;
  if (parse_move_line(line, x, y)) require(cell_text(x, y) == line);

  bool swap = false;
  std::vector<std::pair<int, int>> cells;
  if (parse_swap2_answer(line, swap, cells)) {
    std::string printed = swap ? "SWAP" : "";
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) printed += ' ';
      printed += cell_text(cells[i].first, cells[i].second);
    }
    require(printed == line);
  }
  // On a line without white space around it, what the strict reading recognises the lenient one
  // recognises alike; of a MESSAGE line it may also read the REALTIME or BEST that the strict
  // reading refuses for a letter case or a blank too many.
  const bool trimmed = line.empty() || (!std::isspace(static_cast<unsigned char>(line.front())) &&
                                        !std::isspace(static_cast<unsigned char>(line.back())));
  if (strict.kind != LineKind::OTHER && trimmed) {
    const auto message = [](LineKind kind) {
      return kind == LineKind::MESSAGE || kind == LineKind::REALTIME ||
             kind == LineKind::REALTIME_BEST;
    };
    require(lenient.kind == strict.kind || (message(strict.kind) && message(lenient.kind)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  PvBlock block;
  ThinkingReport report;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    check_line(line, block, report);
  }
  if (report.winrate) require(*report.winrate >= 0.0 && *report.winrate <= 1.0);
  return 0;
}
