/*
 * Turns the text of a saved game, SGF or .psq, into a GameFile, and writes a GameFile back in
 * either form. The moves go into one flat vector where each names the index of the move before it,
 * -1 for a first move, so a parent stands before its children; main_line depends on that order.
 * SGF is read by recursion over its parentheses, with an SgfReader as the shared cursor and a
 * TreePlace copied into each variation. A .psq is read line by line as one line of moves. A
 * refused text gives false and a message.
 */
#include "game_file.h"

#include <algorithm>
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
  // from_chars skips no blanks, hence the trim, and stops at the first character that does not
  // belong to the number, so "15x" fails the end check below. A number too large for int fails by
  // its error code. value may have been changed even when the answer is false.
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

// A legal game has at most MAX_SIZE * MAX_SIZE moves, and so at most that many variations within
// one another; deeper nesting is no game, and would only deepen the reader's recursion.
constexpr int DEEPEST_NESTING = MAX_SIZE * MAX_SIZE + 1;

struct SgfReader {
  std::string_view text;
  std::size_t at = 0;
  std::size_t mark = 0;  // where the part being read began, for the line an error names
  // Set once SZ has been read. Moves are refused before that, because their cells are checked
  // against game.size.
  bool sized = false;
};

int line_of(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

void skip_blanks(SgfReader& r) {
  while (r.at < r.text.size() && is_blank(r.text[r.at])) ++r.at;
}

// "[...]" with backslash escapes; false when the text ends first.
bool read_value(SgfReader& r, std::string& value) {
  value.clear();
  ++r.at;  // '['
  while (r.at < r.text.size()) {
    char ch = r.text[r.at++];
    if (ch == ']') return true;
    // The character after a backslash is taken as it stands, so "a\]b" gives "a]b" and the escaped
    // bracket does not end the value.
    if (ch == '\\') {
      if (r.at >= r.text.size()) return false;
      ch = r.text[r.at++];
    }
    value.push_back(ch);
  }
  return false;
}

std::string escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    // These two characters are the ones read_value would otherwise take as the end of the value or
    // the start of an escape, so a value written here reads back the same.
    if (c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Where a move is read: the move before it and how many moves lead to it.
struct TreePlace {
  // An index into game.moves; -1 while no move has been read on this path.
  int parent = -1;
  // Even when black is to move. It counts the moves of this path alone, while game.moves also
  // holds those of other variations.
  std::size_t depth = 0;
};

// One property and its values, at place in the tree.
bool apply_property(const std::string& identifier, const std::vector<std::string>& values,
                    SgfReader& r, TreePlace& place, GameFile& game, std::string& error) {
  // read_property has made sure that there is at least one value. Further values of the same
  // property are ignored.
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
    // Without a colon substr takes the whole value, so "15" gives 15 for both sides. "15:15" is
    // read as two numbers and passes, "15:16" is refused.
    bool readable = parse_number(std::string_view(value).substr(0, colon), width);
    height = width;
    if (colon != std::string::npos) {
      readable = readable && parse_number(std::string_view(value).substr(colon + 1), height);
    }
    if (!readable || width != height || !size_is_offered(width)) {
      error = size_problem("SZ[" + value + "]");
      return false;
    }
    // Moves already read were checked against the earlier size, so it may not change under them.
    if (!game.moves.empty()) {
      error = "SZ stands after the first move";
      return false;
    }
    game.size = width;
    r.sized = true;
  } else if (identifier == "RU") {
    int rule = 0;
    // sgf_rule may write a number into rule even when it refuses it, so game.rule is set only
    // after it has agreed.
    if (!sgf_rule(value, rule)) {
      error = "RU[" + value +
              "] is no rule this board plays (freestyle or 0, standard or 1, renju or 4, caro "
              "or 8)";
      return false;
    }
    game.rule = rule;
  } else if (identifier == "PB" || identifier == "PW" || identifier == "DT" || identifier == "RE") {
    std::string& field = identifier == "PB"   ? game.info.black
                         : identifier == "PW" ? game.info.white
                         : identifier == "DT" ? game.info.date
                                              : game.info.result;
    field = std::string(trim(value)).substr(0, 100);
  } else if (identifier == "B" || identifier == "W") {
    const std::string move = identifier + "[" + value + "]";
    if (!r.sized) {
      error = "the board size (SZ) is missing before the first move";
      return false;
    }
    // The sides alternate strictly from black at depth 0. A second move in a row by the same side
    // is refused, not read as a pass.
    bool black_to_move = place.depth % 2 == 0;
    if ((identifier == "B") != black_to_move) {
      error = move_number(place.depth) + " is " + move + ", but " +
              (black_to_move ? "black" : "white") + " is to move";
      return false;
    }
    std::string_view letters = trim(value);
    if (letters.size() != 2 || !std::islower(static_cast<unsigned char>(letters[0])) ||
        !std::islower(static_cast<unsigned char>(letters[1]))) {
      error = move_number(place.depth) + " " + move + " is not two letters";
      return false;
    }
    // Letters count from 0: "hh" is the cell 7,7, and on a board of 15 "o" (14) is the last letter
    // allowed while "p" (15) is off the board.
    Cell cell{letters[0] - 'a', letters[1] - 'a'};
    if (cell.x >= game.size || cell.y >= game.size) {
      error = move_number(place.depth) + " " + move + " is off the board";
      return false;
    }
    // The move keeps the line where its property began. place then steps onto it, so that the next
    // move of the sequence becomes its child.
    game.moves.push_back({cell, place.parent, line_of(r.text, r.mark)});
    place.parent = static_cast<int>(game.moves.size()) - 1;
    ++place.depth;
  } else if (identifier == "AB" || identifier == "AW" || identifier == "AE") {
    error = "set-up stones (" + identifier + ") are not supported: only moves B and W";
    return false;
  }
  // Identifiers not named above end here too: they are accepted and leave no trace in the game.
  return true;
}

bool read_property(SgfReader& r, TreePlace& place, GameFile& game, std::string& error) {
  // Old files write identifiers such as "AddBlack": only the capitals count. Some programs write
  // them all in lower case ("sz", "b"): those are read as capitals.
  std::string identifier;
  std::string written;
  while (r.at < r.text.size() && std::isalpha(static_cast<unsigned char>(r.text[r.at]))) {
    char letter = r.text[r.at++];
    written.push_back(letter);
    // "AddBlack" leaves "AB" here. "sz" leaves nothing, and the block below then makes "SZ" from
    // the letters as written.
    if (std::isupper(static_cast<unsigned char>(letter))) identifier.push_back(letter);
  }
  if (identifier.empty()) {
    for (char letter : written) {
      identifier.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    }
  }
  std::vector<std::string> values;
  skip_blanks(r);
  while (r.at < r.text.size() && r.text[r.at] == '[') {
    values.emplace_back();
    if (!read_value(r, values.back())) {
      error = "the text ends inside the value of " + identifier;
      return false;
    }
    skip_blanks(r);
  }
  // apply_property takes the first value without looking, so an empty list must not get past this
  // point.
  if (values.empty()) {
    error = "the property " + identifier + " has no value";
    return false;
  }
  return apply_property(identifier, values, r, place, game, error);
}

// A game tree from its "(" to its ")": a sequence of nodes, then the variations that follow the
// sequence's last move.
bool read_game_tree(SgfReader& r, TreePlace place, int nesting, GameFile& game,
                    std::string& error) {
  if (nesting > DEEPEST_NESTING) {
    error = "variations lie deeper within one another than any game has moves";
    return false;
  }
  ++r.at;  // '('
  // Once a variation has been read, this sequence may hold only further variations or its closing
  // parenthesis: a later move would have no clear parent.
  bool variations = false;
  for (;;) {
    skip_blanks(r);
    // Set before each item, so an error names the line where the faulty property begins, even if
    // its value runs over several lines. An error inside a variation returns at once and leaves
    // the mark there.
    r.mark = r.at;
    if (r.at >= r.text.size()) {
      error = "the text ends inside the game";
      return false;
    }
    char ch = r.text[r.at];
    if (ch == '(') {
      // place goes by value, so each variation starts from the same move. In
      // "(;B[hh](;W[gg])(;W[ii]))" both white moves get parent 0 and depth 1, and this level's
      // place is unchanged afterwards.
      if (!read_game_tree(r, place, nesting + 1, game, error)) return false;
      variations = true;
    } else if (ch == ')') {
      ++r.at;
      return true;
    } else if (variations && (ch == ';' || std::isalpha(static_cast<unsigned char>(ch)))) {
      error = "a node stands after the variations it should come before";
      return false;
    } else if (ch == ';') {
      // The borders between nodes are not kept: only the order of the properties counts, and place
      // carries over from one node to the next.
      ++r.at;
    } else if (std::isalpha(static_cast<unsigned char>(ch))) {
      if (!read_property(r, place, game, error)) return false;
    } else {
      error = std::string("unexpected character '") + ch + "'";
      return false;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// .psq

std::vector<std::string_view> split_lines(std::string_view text) {
  // The parts are views into text, which must outlive them. A newline at the very end adds no
  // empty line, and a carriage return stays for the caller to trim.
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
  // Empty parts are kept, so "1,,2" gives three, and an empty line gives one empty part.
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

std::string quoted_line(std::size_t index, std::string_view line) {
  std::string text(line.substr(0, 40));
  if (line.size() > 40) text += "...";
  return "line " + std::to_string(index + 1) + " \"" + text + "\"";
}

// What may follow the moves of a .psq: Piskvork writes the two players' names, then numbers such
// as -1.
struct PsqTail {
  // At most two names are accepted, and none once a number has been seen.
  std::size_t names = 0;
  bool numbers = false;
  std::size_t began = 0;  // the line it began on
};

bool whole_number(std::string_view line) {
  int ignored = 0;
  return parse_number(line, ignored);
}

}  // namespace

bool read_sgf(std::string_view text, GameFile& game, std::string& error) {
  // What game held before is lost even if the text is refused. After a failure it may hold the
  // part read so far.
  game = {};
  SgfReader reader{without_byte_order_mark(text)};
  skip_blanks(reader);
  if (reader.at >= reader.text.size() || reader.text[reader.at] != '(') {
    error = "SGF: the text does not begin with \"(\"";
    return false;
  }
  // The other games of a collection are not read.
  if (!read_game_tree(reader, {}, 0, game, error)) {
    error = "SGF, line " + std::to_string(line_of(reader.text, reader.mark)) + ": " + error;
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
  // The word is matched in any mix of cases. A shorter header simply compares unequal, so the
  // substr after this check stays in range.
  if (lower(header.substr(0, header_word.size())) != header_word) {
    error = ".psq: the text does not begin with \"Piskvorky\"";
    return false;
  }
  std::string_view size_text = trim(header.substr(header_word.size()));
  // Only the part before the first comma matters: "Piskvorky 15x15, 11:11, 0" leaves "15x15",
  // which is split at the x.
  size_text = size_text.substr(0, size_text.find(','));
  std::size_t times = size_text.find_first_of("xX");
  int width = 0, height = 0;
  if (times == std::string_view::npos || !parse_number(size_text.substr(0, times), width) ||
      !parse_number(size_text.substr(times + 1), height) || width != height ||
      !size_is_offered(width)) {
    std::string given(size_text.substr(0, 20));
    error = ".psq, line " + std::to_string(i + 1) + ": " + size_problem("\"" + given + "\"");
    return false;
  }
  game.size = width;
  // Empty while moves may still come; set by the first line that is neither blank nor a move.
  std::optional<PsqTail> tail;
  auto refuse = [&](std::size_t index, std::string_view line, const std::string& why) {
    error = ".psq, " + quoted_line(index, line) + " " + why;
    return false;
  };
  for (++i; i < lines.size(); ++i) {
    std::string_view line = trim(lines[i]);
    // A blank line does not end the moves: the players' names do.
    if (line.empty()) continue;
    std::vector<std::string_view> parts = fields(line);
    int x = 0, y = 0, time = 0;
    bool readable = parts.size() == 3 && parse_number(parts[0], x) && parse_number(parts[1], y) &&
                    parse_number(parts[2], time);
    // A damaged move such as "8,8" must not pass for a player's name and silently end the game, so
    // it enters this branch and is refused there.
    if (readable || looks_like_a_move(line)) {
      if (tail) {
        return refuse(i, line,
                      "comes after the moves ended at line " + std::to_string(tail->began + 1));
      }
      if (!readable) return refuse(i, line, "is not a move x,y,time");
      if (x < 1 || y < 1 || x > game.size || y > game.size) {
        return refuse(i, line,
                      "(" + move_number(game.moves.size()) + " " + std::to_string(x) + "," +
                          std::to_string(y) + ") is off the board (counted from 1)");
      }
      // The moves form one line, so the parent is simply the last move stored, or -1 for the
      // first.
      int parent = static_cast<int>(game.moves.size()) - 1;
      // The file counts cells from 1 and the board from 0: "8,8,0" becomes the cell 7,7.
      game.moves.push_back({{x - 1, y - 1}, parent, static_cast<int>(i + 1)});
      continue;
    }
    if (!tail) tail = PsqTail{0, false, i};
    if (whole_number(line)) {
      tail->numbers = true;
    } else if (game.moves.empty()) {
      return refuse(i, line, "is not a move x,y,time");
    } else if (tail->numbers || tail->names == 2) {
      return refuse(i, line, "is neither a move nor one of the two players' names after them");
    } else {
      ++tail->names;
    }
  }
  return true;
}

std::string rule_name(int rule) {
  switch (rule) {
    case RULE_EXACT_FIVE:
      return "standard";
    case RULE_RENJU:
      return "renju";
    case RULE_CARO:
      return "caro";
    // Any number without a case of its own is also written as freestyle. The names returned here
    // are ones sgf_rule reads back as the same rules.
    default:
      return "freestyle";
  }
}

// RU as a number (the protocol's values; 2 is renju as some managers send it) or a name.
bool sgf_rule(const std::string& value, int& rule) {
  int number = 0;
  if (parse_number(value, number)) {
    if (number == 2) number = RULE_RENJU;
    // Written before the check, so the caller must not use rule when the answer is false.
    rule = number;
    return rule_is_offered(rule);
  }
  std::string name = lower(trim(value));
  if (name == "freestyle" || name == "gomoku" || name == "free") {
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

std::vector<Cell> main_line(const GameFile& game) {
  std::vector<Cell> line;
  int last = -1;
  for (std::size_t i = 0; i < game.moves.size(); ++i) {
    // One pass is enough because a child stands after its parent, and the first child met is the
    // one followed. With parents -1, 0, 0, 1 the moves 0, 1 and 3 are taken; move 2 is skipped, as
    // last is already 1.
    if (game.moves[i].parent != last) continue;
    line.push_back(game.moves[i].cell);
    last = static_cast<int>(i);
  }
  return line;
}

std::vector<FileMove> single_line(const std::vector<Cell>& moves) {
  std::vector<FileMove> tree;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    // The line number is 0 because these moves come from no file.
    tree.push_back({moves[i], static_cast<int>(i) - 1, 0});
  }
  return tree;
}

namespace {

// The moves after parent as SGF writes them: a run without branches as one sequence, a branch
// as one game tree in parentheses for each of its moves.
void write_moves_after(const std::vector<std::vector<int>>& children, const GameFile& game,
                       int parent, std::size_t depth, std::string& text) {
  // Captures depth by reference: its parity chooses the colour, and each written move passes the
  // turn to the other side.
  auto write_move = [&](int index) {
    Cell cell = game.moves[static_cast<std::size_t>(index)].cell;
    text += depth % 2 == 0 ? ";B[" : ";W[";
    text += static_cast<char>('a' + cell.x);
    text += static_cast<char>('a' + cell.y);
    text += "]";
    ++depth;
  };
  for (;;) {
    const std::vector<int>& next = children[static_cast<std::size_t>(parent + 1)];
    if (next.empty()) return;
    // A lone child is followed in the loop, so recursion grows with the branches and not with the
    // length of the game.
    if (next.size() == 1) {
      write_move(next.front());
      parent = next.front();
      continue;
    }
    for (int child : next) {
      text += "(";
      // write_move advances depth, and it must be put back for the next sibling, or alternatives
      // to one move would be written in alternating colours.
      std::size_t at = depth;
      write_move(child);
      write_moves_after(children, game, child, depth, text);
      depth = at;
      text += ")";
    }
    // Nothing may follow the variations in this tree; read_game_tree refuses a node there.
    return;
  }
}

}  // namespace

std::string write_sgf(const GameFile& game) {
  // SZ has to come before the moves, as read_sgf refuses a move while the size is unknown.
  std::string text = "(;FF[4]GM[4]SZ[" + std::to_string(game.size) + "]";
  if (game.rule) text += "RU[" + rule_name(*game.rule) + "]";
  text += "AP[lorvix-board]";
  const std::pair<const char*, const std::string*> info[] = {{"PB", &game.info.black},
                                                             {"PW", &game.info.white},
                                                             {"DT", &game.info.date},
                                                             {"RE", &game.info.result}};
  for (const auto& [identifier, value] : info) {
    if (!value->empty()) text += std::string(identifier) + "[" + escaped(*value) + "]";
  }
  // children[i + 1]: the moves after move i, the first moves at 0.
  std::vector<std::vector<int>> children(game.moves.size() + 1);
  for (std::size_t i = 0; i < game.moves.size(); ++i) {
    // Going through the moves in index order keeps siblings in their order, so the main line is
    // written first at each branch and is found again on reading.
    children[static_cast<std::size_t>(game.moves[i].parent + 1)].push_back(static_cast<int>(i));
  }
  write_moves_after(children, game, -1, 0, text);
  return text + ")\n";
}

std::string write_psq(const GameFile& game) {
  std::string side = std::to_string(game.size);
  std::string text = "Piskvorky " + side + "x" + side + ", 11:11, 0\n";
  // The format as written here holds a single line of moves, so variations, the rule and the
  // players' details are left out.
  for (Cell move : main_line(game)) {
    // Back to counting from 1, with 0 as the time: the cell 7,7 becomes "8,8,0".
    text += std::to_string(move.x + 1) + "," + std::to_string(move.y + 1) + ",0\n";
  }
  return text;
}

}  // namespace board
