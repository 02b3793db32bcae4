/*
 * Turns the JSON body of a request into Settings, then lays those settings out as a Game.
 * parse_settings checks the plain fields first, then a typed position, and calls read_game_file
 * last, so the size and rule of a saved game replace the ones read before it. build_game takes the
 * filled Settings and chooses its checks by from_file: the whole tree of a saved game, or move by
 * move for a typed position. A refusal returns false with a message in error, and by then the
 * settings or the game may be partly filled.
 */
#include "settings.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "game_file.h"

namespace board {

namespace {

using json = nlohmann::json;

// Both bounds are allowed values: 100 and 60000 pass, 99 and 60001 are refused.
constexpr int SHORTEST_TURN_MS = 100;
constexpr int LONGEST_TURN_MS = 60000;
// Counted in moves, as many as a 20x20 board has points. The length check allows six characters
// for each, the width of "19,19 ", so a text may hold 2400 characters.
constexpr std::size_t LONGEST_POSITION = 400;

std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  // A text of blanks alone must end here, since substr throws when it is given npos as its start.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "sgf" or "psq" in place of "position": the file's moves, board size and rule.
bool read_game_file(const json& request, Settings& settings, std::string& error) {
  settings.from_file = false;
  for (const char* key : {"sgf", "psq"}) {
    if (!request.contains(key)) continue;
    // from_file is already true here when "sgf" was read in the first round, so a request with
    // both files is refused at "psq", after the SGF text has been parsed.
    if (settings.from_file || request.contains("position")) {
      error = "give one of position, sgf and psq";
      return false;
    }
    if (!request[key].is_string()) {
      error = std::string(key) + " must be the text of a game file";
      return false;
    }
    GameFile game;
    std::string text = request[key].get<std::string>();
    bool read =
        std::string(key) == "sgf" ? read_sgf(text, game, error) : read_psq(text, game, error);
    if (!read) return false;
    settings.size = game.size;
    // A file that names no rule leaves the rule from the request, or its default, in force.
    if (game.rule) settings.rule = *game.rule;
    settings.position = main_line(game);
    settings.tree = game.moves;
    settings.info = game.info;
    settings.file_format = std::string(key) == "sgf" ? "SGF" : ".psq";
    settings.from_file = true;
  }
  return true;
}

// A point as players write it: the column letter from a, the row from 1 at the bottom.
bool read_point_name(const std::string& word, int size, Cell& cell) {
  // One letter and one or two digits, so row stays at 99 or less and cannot overflow.
  if (word.size() < 2 || word.size() > 3) return false;
  char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
  int row = 0;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(word[i]))) return false;
    row = row * 10 + (word[i] - '0');
  }
  if (letter < 'a' || letter >= 'a' + size || row < 1 || row > size) return false;
  // Cell rows count from 0 at the top, so the row is turned over: on a board of 15, h8 becomes {7,
  // 7} and a1 becomes {0, 14}.
  cell = {letter - 'a', size - row};
  return true;
}

// Every line of a file's tree is a game: no point played twice, no move after a five.
bool check_tree(const Settings& settings, std::string& error) {
  const std::vector<FileMove>& tree = settings.tree;
  // Marks the moves that have a move after them; only these are refused for completing a five.
  std::vector<bool> continued(tree.size(), false);
  for (const FileMove& move : tree) {
    if (move.parent >= 0) continued[static_cast<std::size_t>(move.parent)] = true;
  }
  std::vector<int> path;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    path.clear();
    for (int at = static_cast<int>(i); at >= 0; at = tree[static_cast<std::size_t>(at)].parent) {
      path.push_back(at);
    }
    Game game = new_game(settings.size, settings.rule);
    // path runs from the move under test back to its first move, so it is replayed from the end.
    // Index 0 is left out, because that move is checked before it is placed.
    for (std::size_t k = path.size(); k-- > 1;) {
      Cell cell = tree[static_cast<std::size_t>(path[k])].cell;
      place(game, cell.x, cell.y);
    }
    Cell cell = tree[i].cell;
    std::string move = settings.file_format + ", line " + std::to_string(tree[i].line) + ": move " +
                       std::to_string(path.size()) + " " + point_name(game.size, cell);
    if (cell_at(game, cell.x, cell.y) != 0) {
      error = move + " is played twice";
      return false;
    }
    place(game, cell.x, cell.y);
    if (continued[i] && !winning_line(game, cell.x, cell.y).empty()) {
      error = move + " completes five, but the game goes on after it";
      return false;
    }
  }
  return true;
}

}  // namespace

bool parse_settings(const std::string& body, Settings& settings, std::string& error) {
  // A blank body counts as an empty object and so keeps the defaults. With false as its last
  // argument, parse gives a discarded value on bad JSON instead of throwing.
  json request = trimmed(body).empty() ? json::object() : json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    error = "the request is not a JSON object";
    return false;
  }
  auto integer = [&](const char* key, int& value) {
    if (!request.contains(key)) return true;
    const json& field = request[key];
    // The range is tested as long long before the value is narrowed to int: 4294967311 is refused
    // here, not cut down to 15.
    if (!field.is_number_integer() || field.get<long long>() < -1000000000LL ||
        field.get<long long>() > 1000000000LL) {
      error = std::string(key) + " must be a whole number";
      return false;
    }
    value = field.get<int>();
    return true;
  };
  if (!integer("size", settings.size) || !integer("rule", settings.rule) ||
      !integer("turn_ms", settings.turn_ms)) {
    return false;
  }
  // The size has to be settled before the position is read, because a name such as h8 becomes a
  // row only through it.
  if (!size_is_offered(settings.size)) {
    error = "size must be from " + std::to_string(MIN_SIZE) + " to " + std::to_string(MAX_SIZE);
    return false;
  }
  if (!rule_is_offered(settings.rule)) {
    error = "rule must be 0 (freestyle), 1 (exact five), 4 (renju) or 8 (caro)";
    return false;
  }
  if (settings.turn_ms < SHORTEST_TURN_MS || settings.turn_ms > LONGEST_TURN_MS) {
    error = "turn_ms (time per move) must be from " + std::to_string(SHORTEST_TURN_MS) + " to " +
            std::to_string(LONGEST_TURN_MS) + " milliseconds";
    return false;
  }
  if (request.contains("first")) {
    const json& first = request["first"];
    if (first != "you" && first != "engine") {
      error = "first must be \"you\" or \"engine\"";
      return false;
    }
    settings.engine_first = first == "engine";
  }
  settings.position.clear();
  if (request.contains("position")) {
    if (!request["position"].is_string()) {
      error = "position must be a text of moves x,y";
      return false;
    }
    std::string text = request["position"].get<std::string>();
    if (text.size() > LONGEST_POSITION * 6) {
      error = "position is too long";
      return false;
    }
    for (char& c : text) {
      if (c == ';' || c == '\n' || c == '\t' || c == '\r') c = ' ';
    }
    std::size_t at = 0;
    // After the last word at is npos, and a search from there finds nothing, which ends the loop.
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
      std::size_t end = text.find(' ', at);
      std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      Cell cell;
      // The x,y form is read without the board size, so a point outside the board passes here and
      // is refused in build_game; a name outside it is refused at once.
      if (!read_point(word, cell, Reading::LENIENT) &&
          !read_point_name(word, settings.size, cell)) {
        error = "position: \"" + word.substr(0, 20) + "\" is not a move x,y or a point such as h8";
        return false;
      }
      settings.position.push_back(cell);
      at = end;
    }
  }
  return read_game_file(request, settings, error);
}

bool build_game(const Settings& settings, Game& game, std::string& error) {
  game = new_game(settings.size, settings.rule);
  if (settings.from_file) {
    if (!check_tree(settings, error)) return false;
    // check_tree has already walked this line, so it is placed without further checks and may end
    // in a five or fill the board.
    for (Cell cell : settings.position) place(game, cell.x, cell.y);
    return true;
  }
  for (Cell cell : settings.position) {
    std::string move = "position: ";
    // This comes first because the point's name and the cell lookup below need a point on the
    // board.
    if (!on_board(game, cell.x, cell.y)) {
      error = move + cell_text(cell.x, cell.y) + " is off the board";
      return false;
    }
    move += point_name(game.size, cell);
    if (cell_at(game, cell.x, cell.y) != 0) {
      error = move + " is played twice";
      return false;
    }
    place(game, cell.x, cell.y);
    if (!winning_line(game, cell.x, cell.y).empty()) {
      error = move + " already completes five";
      return false;
    }
  }
  if (board_full(game)) {
    error = "position: the board is full";
    return false;
  }
  return true;
}

}  // namespace board
