#include "game_file.h"

#include <cctype>
#include <charconv>

namespace board {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Editors on Windows begin a UTF-8 file with a byte order mark.
std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view MARK = "\xEF\xBB\xBF";
  if (text.substr(0, MARK.size()) == MARK) text.remove_prefix(MARK.size());
  return text;
}

// A whole number and nothing else, blanks around it allowed.
bool parse_number(std::string_view text, int& value) {
  text = trim(text);
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && problem == std::errc() && end == text.data() + text.size();
}

std::string size_problem(const std::string& given) {
  return "the board " + given + " is not a square of 5 to 20";
}

std::string move_number(std::size_t index) {
  return "move " + std::to_string(index + 1);
}

// ---------------------------------------------------------------------------------------------
// SGF

struct SgfCursor {
  std::string_view text;
  std::size_t at = 0;
};

void skip_blanks(SgfCursor& c) {
  while (c.at < c.text.size() && is_blank(c.text[c.at])) ++c.at;
}

// "[...]" with backslash escapes; false when the text ends first.
bool read_value(SgfCursor& c, std::string& value) {
  value.clear();
  ++c.at;  // '['
  while (c.at < c.text.size()) {
    char ch = c.text[c.at++];
    if (ch == ']') return true;
    if (ch == '\\') {
      if (c.at >= c.text.size()) return false;
      ch = c.text[c.at++];
    }
    value.push_back(ch);
  }
  return false;
}

// Past the rest of a game tree whose main line is read: the other variations and the closing
// parentheses, values (which may hold parentheses) skipped whole. depth is the number of trees
// still open.
bool skip_to_end_of_tree(SgfCursor& c, int depth) {
  std::string ignored;
  while (depth > 0) {
    if (c.at >= c.text.size()) return false;
    char ch = c.text[c.at];
    if (ch == '[') {
      if (!read_value(c, ignored)) return false;
      continue;
    }
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    ++c.at;
  }
  return true;
}

// RU as a number (the protocol's values; 2 is renju as some managers send it) or a name.
bool sgf_rule(const std::string& value, int& rule) {
  int number = 0;
  if (parse_number(value, number)) {
    if (number == 2) number = RULE_RENJU;
    rule = number;
    return rule_is_offered(rule);
  }
  std::string name = lower(trim(value));
  if (name == "freestyle" || name == "gomoku") {
    rule = RULE_FREESTYLE;
  } else if (name == "exact five" || name == "exactfive" || name == "standard") {
    rule = RULE_EXACT_FIVE;
  } else if (name == "renju") {
    rule = RULE_RENJU;
  } else if (name == "caro") {
    rule = RULE_CARO;
  } else {
    return false;
  }
  return true;
}

// One property of the main line and its values.
bool apply_property(const std::string& identifier, const std::vector<std::string>& values,
                    bool& sized, GameFile& game, std::string& error) {
  const std::string& value = values.front();
  if (identifier == "GM") {
    int kind = 0;
    if (!parse_number(value, kind) || kind != 4) {
      error = "GM[" + value + "] is not a game of five in a row (GM[4])";
      return false;
    }
  } else if (identifier == "SZ") {
    std::size_t colon = value.find(':');
    int width = 0, height = 0;
    bool readable = parse_number(std::string_view(value).substr(0, colon), width);
    height = width;
    if (colon != std::string::npos) {
      readable = readable && parse_number(std::string_view(value).substr(colon + 1), height);
    }
    if (!readable || width != height || !size_is_offered(width)) {
      error = size_problem("SZ[" + value + "]");
      return false;
    }
    if (!game.moves.empty()) {
      error = "SZ stands after the first move";
      return false;
    }
    game.size = width;
    sized = true;
  } else if (identifier == "RU") {
    int rule = 0;
    if (!sgf_rule(value, rule)) {
      error = "RU[" + value +
              "] is no rule this board plays (0 freestyle, 1 exact five, 4 renju, 8 caro)";
      return false;
    }
    game.rule = rule;
  } else if (identifier == "B" || identifier == "W") {
    const std::string move = identifier + "[" + value + "]";
    if (!sized) {
      error = "the board size (SZ) is missing before the first move";
      return false;
    }
    bool black_to_move = game.moves.size() % 2 == 0;
    if ((identifier == "B") != black_to_move) {
      error = move_number(game.moves.size()) + " is " + move + ", but " +
              (black_to_move ? "black" : "white") + " is to move";
      return false;
    }
    std::string_view letters = trim(value);
    if (letters.size() != 2 || !std::islower(static_cast<unsigned char>(letters[0])) ||
        !std::islower(static_cast<unsigned char>(letters[1]))) {
      error = move_number(game.moves.size()) + " " + move + " is not two letters";
      return false;
    }
    Cell cell{letters[0] - 'a', letters[1] - 'a'};
    if (cell.x >= game.size || cell.y >= game.size) {
      error = move_number(game.moves.size()) + " " + move + " is off the board";
      return false;
    }
    game.moves.push_back(cell);
  } else if (identifier == "AB" || identifier == "AW" || identifier == "AE") {
    error = "set-up stones (" + identifier + ") are not supported: only moves B and W";
    return false;
  }
  return true;
}

bool read_sgf_main_line(SgfCursor& c, GameFile& game, std::string& error) {
  skip_blanks(c);
  if (c.at >= c.text.size() || c.text[c.at] != '(') {
    error = "the text does not begin with \"(\"";
    return false;
  }
  ++c.at;
  int depth = 1;
  bool sized = false;
  std::string identifier;
  std::vector<std::string> values;
  for (;;) {
    skip_blanks(c);
    if (c.at >= c.text.size()) {
      error = "the text ends inside the game";
      return false;
    }
    char ch = c.text[c.at];
    if (ch == ';') {
      ++c.at;
    } else if (ch == '(') {
      // The first variation is the main line.
      ++c.at;
      ++depth;
    } else if (ch == ')') {
      ++c.at;
      if (!skip_to_end_of_tree(c, depth - 1)) {
        error = "the text ends inside the game";
        return false;
      }
      return true;
    } else if (std::isalpha(static_cast<unsigned char>(ch))) {
      // Old files write identifiers such as "AddBlack": only the capitals count. Some programs
      // write them all in lower case ("sz", "b"): those are read as capitals.
      identifier.clear();
      std::string written;
      while (c.at < c.text.size() && std::isalpha(static_cast<unsigned char>(c.text[c.at]))) {
        char letter = c.text[c.at++];
        written.push_back(letter);
        if (std::isupper(static_cast<unsigned char>(letter))) identifier.push_back(letter);
      }
      if (identifier.empty()) {
        for (char letter : written) {
          identifier.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
        }
      }
      values.clear();
      skip_blanks(c);
      while (c.at < c.text.size() && c.text[c.at] == '[') {
        values.emplace_back();
        if (!read_value(c, values.back())) {
          error = "the text ends inside the value of " + identifier;
          return false;
        }
        skip_blanks(c);
      }
      if (values.empty()) {
        error = "the property " + identifier + " has no value";
        return false;
      }
      if (!apply_property(identifier, values, sized, game, error)) return false;
    } else {
      error = std::string("unexpected character '") + ch + "'";
      return false;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// .psq

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Splits "a,b,c" at its commas.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t comma = line.find(',');
    parts.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    line.remove_prefix(comma + 1);
  }
}

// A line that begins with a number and holds a comma is a move line, readable or not; player
// names and Piskvork's "-1" lines are not.
bool looks_like_a_move(std::string_view line) {
  return !line.empty() && std::isdigit(static_cast<unsigned char>(line.front())) &&
         line.find(',') != std::string_view::npos;
}

std::string line_number(std::size_t index) {
  return "line " + std::to_string(index + 1);
}

}  // namespace

bool read_sgf(std::string_view text, GameFile& game, std::string& error) {
  game = {};
  SgfCursor cursor{without_byte_order_mark(text), 0};
  if (!read_sgf_main_line(cursor, game, error)) {
    error = "SGF: " + error;
    return false;
  }
  return true;
}

bool read_psq(std::string_view text, GameFile& game, std::string& error) {
  game = {};
  std::vector<std::string_view> lines = split_lines(without_byte_order_mark(text));
  std::size_t i = 0;
  while (i < lines.size() && trim(lines[i]).empty()) ++i;
  const std::string_view header_word = "piskvorky";
  std::string_view header = i < lines.size() ? trim(lines[i]) : std::string_view();
  if (lower(header.substr(0, header_word.size())) != header_word) {
    error = ".psq: the text does not begin with \"Piskvorky\"";
    return false;
  }
  std::string_view size_text = trim(header.substr(header_word.size()));
  size_text = size_text.substr(0, size_text.find(','));
  std::size_t times = size_text.find_first_of("xX");
  int width = 0, height = 0;
  if (times == std::string_view::npos || !parse_number(size_text.substr(0, times), width) ||
      !parse_number(size_text.substr(times + 1), height) || width != height ||
      !size_is_offered(width)) {
    std::string given(size_text.substr(0, 20));
    error = ".psq: " + size_problem("\"" + given + "\"");
    return false;
  }
  game.size = width;
  for (++i; i < lines.size(); ++i) {
    std::string_view line = trim(lines[i]);
    // A blank line does not end the moves: the players' names do.
    if (line.empty()) continue;
    std::vector<std::string_view> parts = fields(line);
    int x = 0, y = 0, time = 0;
    bool readable = parts.size() == 3 && parse_number(parts[0], x) && parse_number(parts[1], y) &&
                    parse_number(parts[2], time);
    if (!readable) {
      if (looks_like_a_move(line)) {
        error = ".psq: " + line_number(i) + " \"" + std::string(line.substr(0, 20)) +
                "\" is not a move x,y,time";
        return false;
      }
      break;
    }
    if (x < 1 || y < 1 || x > game.size || y > game.size) {
      error = ".psq: " + line_number(i) + " " + move_number(game.moves.size()) + " " +
              std::to_string(x) + "," + std::to_string(y) + " is off the board (counted from 1)";
      return false;
    }
    game.moves.push_back({x - 1, y - 1});
  }
  return true;
}

std::string write_sgf(const GameFile& game) {
  std::string text = "(;FF[4]GM[4]SZ[" + std::to_string(game.size) + "]";
  if (game.rule) text += "RU[" + std::to_string(*game.rule) + "]";
  text += "AP[lorvix-board]";
  for (std::size_t i = 0; i < game.moves.size(); ++i) {
    text += i % 2 == 0 ? ";B[" : ";W[";
    text += static_cast<char>('a' + game.moves[i].x);
    text += static_cast<char>('a' + game.moves[i].y);
    text += "]";
  }
  return text + ")\n";
}

std::string write_psq(const GameFile& game) {
  std::string side = std::to_string(game.size);
  std::string text = "Piskvorky " + side + "x" + side + ", 11:11, 0\n";
  for (Cell move : game.moves) {
    text += std::to_string(move.x + 1) + "," + std::to_string(move.y + 1) + ",0\n";
  }
  return text;
}

}  // namespace board
