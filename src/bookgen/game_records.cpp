/*
 * Reads recorded games from text and replays them into book pairs. read_game_records tells the
 * format by the first characters, and the reader for that format fills one shared GameRecord,
 * calls on_game for each game it accepts and reports the rest with line numbers. The record is
 * overwritten by the next game, so a callback must copy what it wants to keep. replay_game is a
 * separate step on one finished record: it plays the stones on a Position, with the side that
 * moved last in the engine's part, compares the outcome with the claimed result and appends the
 * winner's moves as pairs.
 */
#include "bookgen/game_records.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "eval/apply.h"
#include "eval/candidates.h"
#include "game/game.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Text scanning shared by the three formats.

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The lines of a text without their terminators (LF or CR LF).
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into the text, which must outlive them. A final newline adds no empty
  // line: "a\n" gives one line, "a\n\n" gives two. Callers rely on index + 1 being the line
  // number.
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The text moves on only when the character matches, so callers can try alternatives one after the
// other, as the .psq header does with 'x' and 'X'.
bool take_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

void skip_spaces(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// Each side is checked by itself, so oblong boards pass. The messages spell the range out as
// 5..20, so a change of MIN_SIDE or MAX_SIDE has to reach them too.
bool size_is_valid(int width, int height) {
  return width >= MIN_SIDE && width <= MAX_SIDE && height >= MIN_SIDE && height <= MAX_SIDE;
}

std::string size_text(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Only the counters and the header fields are reset. Cells of an earlier game stay in the arrays,
// and nothing at or above stone_count may be read.
void start_record(GameRecord& game, int width, int height, int line) {
  game.width = width;
  game.height = height;
  game.stone_count = 0;
  game.opening_stones = 0;
  game.claimed_result = 0;
  game.line = line;
}

// Adds a stone; an empty result or the reason the stone cannot be recorded.
std::string add_stone(GameRecord& game, int x, int y, int side) {
  if (x < 0 || x >= game.width || y < 0 || y >= game.height) {
    return "move " + std::to_string(x) + "," + std::to_string(y) + " is off the " +
           size_text(game.width, game.height) + " board";
  }
  // A repeated cell is not noticed here but in replay_game, so this limit is what bounds the
  // index: on a 5x5 board the 26th stone is refused.
  if (game.stone_count >= game.width * game.height) return "more stones than cells";
  game.xs[game.stone_count] = static_cast<int8_t>(x);
  game.ys[game.stone_count] = static_cast<int8_t>(y);
  game.sides[game.stone_count] = static_cast<uint8_t>(side);
  game.stone_count++;
  return "";
}

// ---------------------------------------------------------------------------------------------
// Game lines: "<width> <height> <result> <x,y> ...".

std::string read_game_line(std::string_view line, GameRecord& game, int line_number) {
  // An empty return means success. On any other return the record may be half filled, and the
  // caller must not hand it on.
  int width = 0, height = 0;
  std::string_view rest = line;
  skip_spaces(rest);
  if (!scan_integer(rest, width)) return "expected the board width";
  skip_spaces(rest);
  if (!scan_integer(rest, height)) return "expected the board height";
  if (!size_is_valid(width, height))
    return "board size " + size_text(width, height) + " is not 5..20";
  start_record(game, width, height, line_number);
  skip_spaces(rest);
  if (rest.empty()) return "the line ends before the result";
  const char result = rest.front();
  rest.remove_prefix(1);
  // The letter has to stand alone: "B 7,7" is accepted, "B7,7" is not.
  if ((result != 'B' && result != 'W' && result != 'D') || (!rest.empty() && !is_blank(rest[0]))) {
    return "the result must be B, W or D";
  }
  game.claimed_result = result;
  for (;;) {
    skip_spaces(rest);
    if (rest.empty()) break;
    const std::string_view token = rest.substr(0, rest.find_first_of(" \t"));
    std::string_view cursor = token;
    int x = 0, y = 0;
    // The cell is read from a copy of the token and has to use it up, so trailing characters make
    // the move unreadable.
    if (!read_cell_text(cursor, x, y) || !cursor.empty()) {
      return "unreadable move \"" + std::string(token) + "\"";
    }
    // Sides alternate from 0, so the first mover is side 0, the one that replay_game matches with
    // the result B.
    const std::string problem = add_stone(game, x, y, game.stone_count % 2);
    if (!problem.empty()) return problem;
    rest.remove_prefix(token.size());
  }
  if (game.stone_count == 0) return "a game without moves";
  return "";
}

// ---------------------------------------------------------------------------------------------
// Piskvork .psq: "Piskvorky 20x20, 11:11, 0", then "x,y,time" lines counted from 1.

// "x,y,time" with blanks allowed around the numbers.
bool read_psq_move(std::string_view line, int& x, int& y) {
  // The time is required, because it helps to tell a move line from other text, but its value is
  // dropped. x and y may already be changed when the result is false.
  int time = 0;
  skip_spaces(line);
  if (!scan_integer(line, x)) return false;
  skip_spaces(line);
  if (!take_char(line, ',')) return false;
  skip_spaces(line);
  if (!scan_integer(line, y)) return false;
  skip_spaces(line);
  if (!take_char(line, ',')) return false;
  skip_spaces(line);
  if (!scan_integer(line, time)) return false;
  return trim(line).empty();
}

// A line that is the beginning of a move line cut short: digits and commas only.
bool looks_cut_short(std::string_view line) {
  // A line such as "8,9," counts as cut short. The "-1" lines that may follow the moves do not,
  // because their first character is no digit.
  line = trim(line);
  if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) return false;
  for (char c : line) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != ',' && c != ' ') return false;
  }
  return true;
}

// A .psq text gives at most one game. No result is read from it, so claimed_result stays 0 and
// replay_game has no claim to check.
void read_psq(std::string_view text, const std::function<void(const GameRecord&)>& on_game,
              std::vector<RecordProblem>& problems, int& games, GameRecord& game) {
  const std::vector<std::string_view> lines = split_lines(text);
  size_t i = 0;
  while (trim(lines[i]).empty()) i++;  // the text is not blank
  const int header_line = static_cast<int>(i) + 1;
  std::string_view header = trim(lines[i]);
  // The word can be dropped unchecked because detect_record_format has already found it at the
  // start of the trimmed text, which is where this line starts.
  header.remove_prefix(std::strlen("Piskvorky"));
  skip_spaces(header);
  int width = 0, height = 0;
  // Whatever follows the height in the header is left unread.
  if (!scan_integer(header, width) || !(take_char(header, 'x') || take_char(header, 'X')) ||
      !scan_integer(header, height)) {
    problems.push_back({header_line, "the header gives no board size WxH"});
    return;
  }
  if (!size_is_valid(width, height)) {
    problems.push_back({header_line, "board size " + size_text(width, height) + " is not 5..20"});
    return;
  }
  start_record(game, width, height, header_line);
  for (i++; i < lines.size(); i++) {
    int x = 0, y = 0;
    // The first line that is not a move ends the game, and i stays on it for the check after the
    // loop.
    if (!read_psq_move(lines[i], x, y)) break;
    if (x < 1 || x > width || y < 1 || y > height) {
      problems.push_back({static_cast<int>(i) + 1,
                          "move " + std::to_string(x) + "," + std::to_string(y) + " is off the " +
                              size_text(width, height) + " board (counted from 1)"});
      return;
    }
    // The file counts from 1 and the record from 0: "20,1,0" on a 20x20 board becomes cell 19,0.
    const std::string problem = add_stone(game, x - 1, y - 1, game.stone_count % 2);
    if (!problem.empty()) {
      problems.push_back({static_cast<int>(i) + 1, problem});
      return;
    }
  }
  // Anything after the moves (player names, "-1" lines) is not part of the game, but a last
  // line without its end that holds only digits and commas is a move cut short.
  const bool text_cut = !text.empty() && text.back() != '\n';
  // When every line was a move, i equals lines.size() and the first test fails, which also keeps
  // lines[i] from being read past the end.
  if (i + 1 == lines.size() && text_cut && looks_cut_short(lines[i])) {
    problems.push_back({static_cast<int>(i) + 1, "the file ends inside a move line"});
    return;
  }
  if (game.stone_count == 0) {
    problems.push_back({header_line, "no move lines after the header"});
    return;
  }
  games++;
  on_game(game);
}

// ---------------------------------------------------------------------------------------------
// SGF game trees: (;GM[4]SZ[20]...;B[jj];W[ki]...)

struct SgfCursor {
  // The readers below move through the text by hand, so whichever of them passes a newline must
  // raise line as well, or later problems name the wrong line.
  std::string_view text;
  size_t at;
  int line;
};

void sgf_skip_blanks(SgfCursor& c) {
  while (c.at < c.text.size() && is_blank(c.text[c.at])) {
    if (c.text[c.at] == '\n') c.line++;
    c.at++;
  }
}

// Reads "[...]" with backslash escapes; false when the text ends first.
bool sgf_value(SgfCursor& c, std::string& value) {
  // The cursor must stand on '['. On success it stands just behind the closing ']'.
  value.clear();
  c.at++;  // '['
  while (c.at < c.text.size()) {
    char ch = c.text[c.at++];
    if (ch == '\n') c.line++;
    if (ch == ']') return true;
    // The character after a backslash is taken as it is, so an escaped ']' does not end the value:
    // "a\]b" gives "a]b".
    if (ch == '\\') {
      if (c.at >= c.text.size()) return false;
      ch = c.text[c.at++];
      if (ch == '\n') c.line++;
    }
    value.push_back(ch);
  }
  return false;
}

// SZ[n] or SZ[w:h].
bool sgf_size(const std::string& value, int& width, int& height) {
  std::string_view text = value;
  if (!scan_integer(text, width)) return false;
  // A single number means a square board: "19" gives 19 by 19, "15:20" gives width 15 and height
  // 20. Text left over makes the size invalid.
  height = width;
  if (take_char(text, ':') && !scan_integer(text, height)) return false;
  return text.empty();
}

// One game tree from '(' to its ')'. Returns false when the rest of the file cannot be read
// (the tree is cut off or malformed); a tree that is read but holds a bad move only adds a
// problem.
bool read_sgf_tree(SgfCursor& c, const std::function<void(const GameRecord&)>& on_game,
                   std::vector<RecordProblem>& problems, int& games, GameRecord& game) {
  const int first_line = c.line;
  c.at++;  // '('
  int width = 0, height = 0;
  bool sized = false;
  std::string bad;  // the first reason this game cannot be used
  std::string identifier, value;
  // The largest board only stands in until SZ is read; sized keeps moves from being placed on it.
  start_record(game, MAX_SIDE, MAX_SIDE, first_line);
  for (;;) {
    sgf_skip_blanks(c);
    if (c.at >= c.text.size()) {
      problems.push_back({first_line, "the file ends inside a game"});
      return false;
    }
    const char ch = c.text[c.at];
    if (ch == ')') {
      c.at++;
      break;
    }
    if (ch == ';') {
      c.at++;
      continue;
    }
    // Returning false here also gives up the games behind this one, since read_sgf stops at the
    // first tree that it cannot follow to its end.
    if (ch == '(') {
      problems.push_back({c.line, "variations are not supported"});
      return false;
    }
    if (!std::isalpha(static_cast<unsigned char>(ch))) {
      problems.push_back({c.line, std::string("unexpected character '") + ch + "'"});
      return false;
    }
    identifier.clear();
    while (c.at < c.text.size() && std::isalpha(static_cast<unsigned char>(c.text[c.at]))) {
      identifier.push_back(c.text[c.at++]);
    }
    sgf_skip_blanks(c);
    if (c.at >= c.text.size() || c.text[c.at] != '[') {
      problems.push_back({c.line, "property " + identifier + " without a value"});
      return false;
    }
    // One property may carry several values, as in AB[aa][bb], and each is handled in turn.
    while (c.at < c.text.size() && c.text[c.at] == '[') {
      const int value_line = c.line;
      if (!sgf_value(c, value)) {
        problems.push_back({value_line, "the file ends inside a property value"});
        return false;
      }
      sgf_skip_blanks(c);
      // After the first reason the values are still read but no longer used. This brings the
      // cursor to the tree's ')' and lets the next game be read.
      if (!bad.empty()) continue;
      // Properties not named below are skipped. RE is among them, so claimed_result stays 0 for
      // these games.
      if (identifier == "SZ") {
        if (!sgf_size(value, width, height) || !size_is_valid(width, height)) {
          bad = "board size \"" + value + "\" is not 5..20";
        } else if (game.stone_count > 0) {
          bad = "SZ after the first move";
        } else {
          sized = true;
          // A further SZ before the first move simply replaces the size.
          start_record(game, width, height, first_line);
        }
      } else if (identifier == "B" || identifier == "W") {
        if (!sized) {
          bad = "a move before the board size (SZ)";
        } else if (value.size() != 2 || !std::islower(static_cast<unsigned char>(value[0])) ||
                   !std::islower(static_cast<unsigned char>(value[1]))) {
          bad = "unreadable move " + identifier + "[" + value + "]";
        } else {
          // The letters count from 'a', so "jj" is cell 9,9, and a letter beyond the board is
          // refused by add_stone. The side comes from the property, not from the turn, so two
          // moves of one side in a row are recorded as written.
          bad = add_stone(game, value[0] - 'a', value[1] - 'a', identifier == "B" ? 0 : 1);
        }
      } else if (identifier == "AB" || identifier == "AW" || identifier == "AE") {
        bad = "setup stones (" + identifier + ") are not supported";
      }
    }
  }
  if (bad.empty() && game.stone_count == 0) bad = "a game without moves";
  if (!bad.empty()) {
    problems.push_back({first_line, bad});
    // True although the game is refused: the cursor is past the tree and reading can go on.
    return true;
  }
  games++;
  on_game(game);
  return true;
}

void read_sgf(std::string_view text, const std::function<void(const GameRecord&)>& on_game,
              std::vector<RecordProblem>& problems, int& games, GameRecord& game) {
  SgfCursor c{text, 0, 1};
  for (;;) {
    sgf_skip_blanks(c);
    if (c.at >= text.size()) return;
    if (text[c.at] != '(') {
      problems.push_back({c.line, "text between game trees"});
      return;
    }
    if (!read_sgf_tree(c, on_game, problems, games, game)) return;
  }
}

void read_game_lines(std::string_view text, const std::vector<int>& opening_lengths,
                     const std::function<void(const GameRecord&)>& on_game,
                     std::vector<RecordProblem>& problems, int& games, GameRecord& game) {
  const std::vector<std::string_view> lines = split_lines(text);
  const bool text_cut = !text.empty() && text.back() != '\n';
  size_t game_lines = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    if (!trim(lines[i]).empty()) game_lines++;
  }
  // The lengths are matched to the games by position, so a differing number is refused before any
  // game is handed on.
  if (!opening_lengths.empty() && opening_lengths.size() != game_lines) {
    problems.push_back({1, std::to_string(game_lines) + " games but " +
                               std::to_string(opening_lengths.size()) + " opening lengths"});
    return;
  }
  size_t game_index = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    if (trim(lines[i]).empty()) continue;
    const int line_number = static_cast<int>(i) + 1;
    std::string problem = read_game_line(lines[i], game, line_number);
    if (problem.empty() && !opening_lengths.empty()) {
      const int opening = opening_lengths[game_index];
      if (opening < 0 || opening > game.stone_count) {
        problem = "opening length " + std::to_string(opening) + " does not fit the game";
      }
      game.opening_stones = opening;
    }
    // Counted before the problem check, so a refused line still uses up its opening length and the
    // later games keep theirs.
    game_index++;
    if (!problem.empty()) {
      if (i + 1 == lines.size() && text_cut) problem += " (the file ends inside this line)";
      problems.push_back({line_number, problem});
      // Every line stands for itself, so one bad game does not stop the others.
      continue;
    }
    games++;
    on_game(game);
  }
}

// ---------------------------------------------------------------------------------------------
// Replay.

}  // namespace

// Only the beginning is looked at: a game line is known by the first digit of its board width.
// Whether the rest fits the format is left to the readers.
RecordFormat detect_record_format(std::string_view text) {
  text = trim(text);
  if (text.empty()) return RecordFormat::UNKNOWN;
  if (text.front() == '(') return RecordFormat::SGF;
  if (text.substr(0, 9) == "Piskvorky") return RecordFormat::PSQ;
  if (std::isdigit(static_cast<unsigned char>(text.front()))) return RecordFormat::GAME_LINES;
  return RecordFormat::UNKNOWN;
}

int read_game_records(std::string_view text, const std::vector<int>& opening_lengths,
                      const std::function<void(const GameRecord&)>& on_game,
                      std::vector<RecordProblem>& problems) {
  int games = 0;
  // One record reused for every game of the file; it is large.
  auto game = std::make_unique<GameRecord>();
  // This also protects read_psq, whose search for the header line has no end check and needs a
  // line that is not blank.
  if (trim(text).empty()) {
    problems.push_back({1, "empty file"});
    return 0;
  }
  const RecordFormat format = detect_record_format(text);
  if (format != RecordFormat::GAME_LINES && !opening_lengths.empty()) {
    problems.push_back({1, "opening lengths apply only to game lines"});
    return 0;
  }
  switch (format) {
    case RecordFormat::GAME_LINES:
      read_game_lines(text, opening_lengths, on_game, problems, games, *game);
      break;
    case RecordFormat::PSQ:
      read_psq(text, on_game, problems, games, *game);
      break;
    case RecordFormat::SGF:
      read_sgf(text, on_game, problems, games, *game);
      break;
    case RecordFormat::UNKNOWN:
      problems.push_back({1, "unknown format (neither game lines, .psq nor SGF)"});
      break;
  }
  return games;
}

ReplayResult replay_game(const GameRecord& game, std::vector<BookPair>& pairs,
                         std::string& problem) {
  problem.clear();
  const int stones = game.stone_count;
  // A won game ends with the winner's five, so the last stone names the winner.
  const int winner = stones > 0 ? game.sides[stones - 1] : 0;
  const auto position = std::make_unique<Position>();
  // The replay uses the default GameRule for every record.
  make_empty_position(*position, make_geometry(game.width, game.height), GameRule{}, true);
  // The winner's moves as the engine's game records them.
  auto history = std::make_unique<MoveHistory>();
  clear_history(*history);

  ReplayResult result = ReplayResult::NOT_WON;
  for (int n = 0; n < stones; ++n) {
    const int x = game.xs[n], y = game.ys[n];
    const int index = board_index(x, y);
    // The board is the first place where two stones on one cell show up.
    if (position->board[index] != EMPTY_CELL) {
      problem = "move " + std::to_string(n + 1) + " (" + std::to_string(x) + "," +
                std::to_string(y) + ") is on an occupied cell";
      result = ReplayResult::ILLEGAL;
      break;
    }
    // The winner takes the engine's part whichever colour it had, so its moves are scored from the
    // engine's candidates.
    const bool by_winner = game.sides[n] == winner;
    const CandidateList& mover =
        by_winner ? position->engine_candidates : position->opponent_candidates;
    // Score and signature are read before change_cell, because a pair describes the position in
    // which the move was chosen.
    const int32_t score = mover.scores[index];
    const bool makes_five = score > WIN_THRESHOLD;
    // A five is only accepted as the last stone. The last stone is the winner's by definition, so
    // a five of the other side always ends here.
    if (makes_five && n + 1 < stones) {
      problem = "the game goes on after a five at move " + std::to_string(n + 1);
      result = ReplayResult::ILLEGAL;
      break;
    }
    if (!by_winner) {
      change_cell(*position, x, y, OPPONENT_STONE);
      continue;
    }
    // Slot n is the move number counted from 0, which becomes the book row: the third stone of a
    // game is stored in slot 2. Moves of the other side fill no slot.
    history->own_signatures[n] = mover.signature;
    history->own_move_scores[n] = score;
    if (makes_five) {
      // What the engine's game hands to the learning files on its winning move.
      learn_own_win(*history, n, [&](int32_t signature, int32_t move_score, int i) {
        // Moves of the given opening are left out: with opening_stones 4, moves 0 to 3 give no
        // pair and move 4 is the first that can.
        if (i >= game.opening_stones) pairs.push_back({i, signature, move_score});
      });
      result = ReplayResult::WON;
      break;
    }
    change_cell(*position, x, y, ENGINE_STONE);
    // An engine that left the opponent a five would note the loss and clear its history; the
    // book keeps the winner's moves alone.
    if (opponent_has_five(*position)) {
      // The callback is empty because only the effect on the history is wanted here, not the
      // pairs.
      learn_opponent_win(*history, position->stone_count, [](int32_t, int32_t, int32_t) {});
    }
  }
  // The reason is already set, and the checks of the claimed result would overwrite it.
  if (result == ReplayResult::ILLEGAL) return result;
  if ((game.claimed_result == 'B' && winner != 0) || (game.claimed_result == 'W' && winner != 1)) {
    problem =
        std::string("the result is ") + game.claimed_result + " but the other side moved last";
    return ReplayResult::ILLEGAL;
  }
  if (result == ReplayResult::WON && game.claimed_result == 'D') {
    problem = "the result is D but the last move completes five";
    return ReplayResult::ILLEGAL;
  }
  // A game without a five passes only when the claim is D or absent; it then returns NOT_WON with
  // an empty problem.
  if (result == ReplayResult::NOT_WON &&
      (game.claimed_result == 'B' || game.claimed_result == 'W')) {
    problem = std::string("the result is ") + game.claimed_result +
              " but the last move does not complete five";
    return ReplayResult::ILLEGAL;
  }
  return result;
}
