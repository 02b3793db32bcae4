// The protocol's readers of values: INFO lines through the real dispatcher (numbers, the rule,
// folder names), coordinates as TURN, TAKEBACK and the board entries read them, and the
// strict x,y form printed back as itself.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "book/learning.h"
#include "protocol/command.h"
#include "rules/geometry.h"
#include "types.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

// "%d" as the C library reads it, saturated to 32 bits: the reference for the engine's reader.
int32_t library_number(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick a board size and a rule, the rest is the text after the keyword.
  const int width = MIN_SIDE + data[0] % (MAX_SIDE - MIN_SIDE + 1);
  const int height = MIN_SIDE + data[1] % (MAX_SIDE - MIN_SIDE + 1);
  const Geometry geometry = make_geometry(width, height);
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  text = text.substr(0, std::min(text.find('\0'), size_t{COMMAND_BUFFER_SIZE - 8}));

  // Numbers: the engine's reader agrees with the C library's "%d".
  require(info_number(text.c_str()) == library_number(text.c_str()));
  const char* rest = text.c_str();
  int32_t value = 0;
  if (scan_integer(rest, value)) {
    require(value == library_number(text.c_str()));
    require(rest > text.c_str() && rest <= text.c_str() + text.size());
  }

  // Coordinates: what a TURN, a board entry or the strict reader takes.
  int x = -1, y = -1, who = -1;
  if (parse_coordinates(text.c_str(), geometry, x, y)) require(on_board(geometry, x, y));
  parse_board_entry(text.c_str(), geometry, x, y, who);
  if (who != 0) require(on_board(geometry, x, y));
  std::string_view view(text);
  if (read_cell_text(view, x, y) && on_board(geometry, x, y)) {
    // A cell of the board, printed as the engine prints it, reads back strictly as itself.
    int again_x, again_y;
    require(parse_cell_text(cell_text(x, y), again_x, again_y) && again_x == x && again_y == y);
  }
  if (parse_cell_text(text, x, y)) require(cell_text(x, y) == text);

  // INFO lines as the manager sends them. Nothing here needs a game: INFO never touches one.
  std::snprintf(command_buffer, COMMAND_BUFFER_SIZE, "INFO %s", text.c_str());
  dispatch_command();
  const std::string folder = learning_folder_value();
  require(folder.size() <= 255);
  if (const char* folder_text = match_keyword("folder", text.c_str())) {
    require(folder == std::string(folder_text).substr(0, 255));
  }
  GameRule rule;
  rule.exact_five = (data[1] & 32) != 0;
  rule.renju = (data[1] & 64) != 0;
  rule.caro = (data[1] & 128) != 0;
  const std::string directory = learning_directory(rule);
  require(directory.compare(0, folder.size(), folder) == 0);
  require(learning_file_path(12, rule) == directory + PATH_SEPARATOR + "s12.dat");
  set_learning_folder_value("");
  return 0;
}
