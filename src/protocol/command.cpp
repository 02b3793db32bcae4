// The command interpreter: reading lines, recognising commands, INFO settings and BOARD blocks.
#include "protocol/command.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "game/analysis.h"
#include "game/game.h"
#include "game/swap2.h"
#include "platform/platform.h"
#include "protocol/reply.h"
#include "protocol/think.h"
#include "types.h"

char command_buffer[COMMAND_BUFFER_SIZE];

namespace {

// The white space that "%d" and the keyword match skip: blank, \t, \n, \v, \f, \r.
bool is_blank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

const char* skip_blanks(const char* text) {
  while (is_blank(*text)) ++text;
  return text;
}

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool equals_ignoring_case(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

bool on_board(int x, int y) {
  return on_board(game_geometry(game), x, y);
}

bool parse_coordinates(const char* text, int& x, int& y) {
  return parse_coordinates(text, game_geometry(game), x, y);
}

// Notes the tick in turn_start_tick and stops the worker: how START and RECTSTART begin.
void note_tick_and_stop() {
  turn_start_tick = tick_count();
  stop_thinking();
}

// Starts a game of that size with the seed of turn_start_tick and answers "OK", or answers
// "ERROR size of the board" and keeps the game.
void start_game(int width, int height) {
  reply(game_init(game, width, height, turn_start_tick) ? "OK" : "ERROR size of the board");
}

// First step of every command that changes the game: note the tick, stop the worker, and
// start the default 20x20 game when none exists.
void prepare_command() {
  note_tick_and_stop();
  if (!game_started(game)) start_game(MAX_SIDE, MAX_SIDE);
}

constexpr const char* ABOUT_TEXT =
    "name=\"Lorvix2010\", author=\"Lorvix authors\", version=\"2010\", country=\"International\", "
    "www=\"none\"";

void run_info(const char* text) {
  const char* value;
  if ((value = match_keyword("max_memory", text))) {
    engine_settings.max_memory = info_number(value);
  } else if ((value = match_keyword("timeout_match", text))) {
    engine_settings.timeout_match = info_number(value);
  } else if ((value = match_keyword("timeout_turn", text))) {
    engine_settings.timeout_turn = info_number(value);
  } else if ((value = match_keyword("time_left", text))) {
    engine_settings.time_left = info_number(value);
  } else if ((value = match_keyword("game_type", text))) {
    engine_settings.game_type = info_number(value);
  } else if ((value = match_keyword("rule", text))) {
    int32_t rule = info_number(value);
    engine_settings.rule_exact_five = (rule & 1) != 0;
    engine_settings.rule_continuous = (rule & 2) != 0;
    engine_settings.rule = rule;
  } else if ((value = match_keyword("threat_solver", text))) {
    engine_settings.threat_solver = info_number(value);
  } else if ((value = match_keyword("design_search", text))) {
    engine_settings.design_search = info_number(value);
  } else if ((value = match_keyword("folder", text))) {
    set_learning_folder_value(value);
  } else if ((value = match_keyword("hash_size", text))) {
    engine_settings.hash_size = info_number(value);
  } else if ((value = match_keyword("max_node", text))) {
    engine_settings.max_node = info_number(value);
  } else if ((value = match_keyword("show_detail", text))) {
    engine_settings.show_detail = info_number(value);
  }
  // thread_num, caution_factor, pondering and max_depth are accepted and change nothing: the
  // engine thinks on one thread, only on its own turn, with a tree that has no fixed depth.
}

void run_start(const char* text) {
  // No default game first: START makes its own. The worker stops before the game's size is read:
  // its last move may still be changing the game.
  note_tick_and_stop();
  int32_t width = game_geometry(game).width;
  int32_t height = game_geometry(game).height;
  if (scan_integer(text, width)) {
    height = width;
    scan_integer(text, height);
  }
  start_game(width, height);
}

void run_rectstart(const char* text) {
  int32_t width = 0;
  int32_t height = 0;
  bool parsed = scan_integer(text, width);
  if (parsed) {
    text = skip_blanks(text);
    parsed = *text == ',';
    if (parsed) {
      ++text;
      parsed = scan_integer(text, height);
    }
  }
  if (!parsed) {
    reply("ERROR bad RECTSTART parameters");
    return;
  }
  note_tick_and_stop();
  start_game(width, height);
}

// The stone operations with the protocol's error line for a refused cell.
void place_opponent_stone(int x, int y) {
  if (!apply_opponent_move(game, x, y, reply_notice)) reply("ERROR opponents's move [%d,%d]", x, y);
}

void place_blocked_cell(int x, int y) {
  if (!apply_blocked_cell(game, x, y)) reply("ERROR winning move [%d,%d]", x, y);
}

// Places one entry of a position block; false for anything but a valid entry.
bool place_board_entry(const char* text) {
  int x, y, who;
  parse_board_entry(text, game_geometry(game), x, y, who);
  if (who == 1) {
    place_own_stone(x, y);
  } else if (who == 2) {
    place_opponent_stone(x, y);
  } else if (who == 3) {
    place_blocked_cell(x, y);
  } else {
    return false;
  }
  return true;
}

// The entries of a BOARD or YXBOARD block, one per line up to DONE. Anything else ends the block
// with the error line.
void read_board_block(const char* command) {
  for (;;) {
    read_command_line();
    if (place_board_entry(command_buffer)) continue;
    if (!equals_ignoring_case(command_buffer, "done")) {
      reply("ERROR x,y,who or DONE expected after %s", command);
    }
    return;
  }
}

// The one-line form: entries separated by blanks, then DONE, all on the command's line. The line
// is the whole block: one that ends without DONE gets the error line too.
void read_board_line(const char* text, const char* command) {
  for (;;) {
    text = skip_blanks(text);
    char entry[COMMAND_BUFFER_SIZE];
    size_t length = 0;
    while (text[length] != '\0' && !is_blank(text[length])) {
      entry[length] = text[length];
      ++length;
    }
    entry[length] = '\0';
    text += length;
    if (length > 0 && place_board_entry(entry)) continue;
    if (!equals_ignoring_case(entry, "done")) {
      reply("ERROR x,y,who or DONE expected after %s", command);
    }
    return;
  }
}

void run_board() {
  prepare_command();
  read_board_block("BOARD");
  begin_thinking();
}

// A position for analysis: as BOARD, without thinking.
void run_yxboard(const char* text) {
  prepare_command();
  if (*text == '\0') {
    read_board_block("YXBOARD");
  } else {
    read_board_line(text, "YXBOARD");
  }
}

// Stone n (from 1) of a SWAP2BOARD block, "x,y" and nothing more, into position. Otherwise
// false, with what is wrong in fault.
bool read_swap2_stone(const char* text, int n, Swap2Position& position, std::string& fault) {
  const std::string stone = "stone " + std::to_string(n);
  int x, y;
  std::string_view rest(text);
  if (!read_cell_text(rest, x, y) || *skip_blanks(rest.data()) != '\0') {
    fault = stone + " is not x,y";
    return false;
  }
  const std::string cell = " [" + std::to_string(x) + "," + std::to_string(y) + "]";
  if (!on_board(x, y)) {
    fault = stone + cell + " is off the board";
    return false;
  }
  const MoveCode code = make_move_code(x, y);
  if (std::find(position.stones, position.stones + position.count, code) !=
      position.stones + position.count) {
    fault = stone + cell + " is on an occupied cell";
    return false;
  }
  position.stones[position.count++] = code;
  return true;
}

// SWAP2BOARD: stones "x,y" up to DONE, black's first. The block is read to its end even past a
// fault, so that none of its lines is taken for a command: a bad block gets one error line and
// changes nothing.
void run_swap2board() {
  prepare_command();
  Swap2Position position;
  int lines = 0;
  std::string fault;
  for (;;) {
    read_command_line();
    if (equals_ignoring_case(command_buffer, "done")) break;
    if (lines < INT32_MAX) ++lines;
    if (lines <= MAX_SWAP2_STONES && fault.empty()) {
      read_swap2_stone(command_buffer, lines, position, fault);
    }
  }
  if (lines != 0 && lines != 3 && lines != 5) {
    reply("ERROR SWAP2BOARD takes 0, 3 or 5 stones, not %d", lines);
  } else if (!fault.empty()) {
    reply("ERROR SWAP2BOARD %s", fault.c_str());
  } else {
    begin_swap2(position);
  }
}

// FORBID, then each forbidden point as two-digit x and y, then ".": "FORBID 0707." or "FORBID .".
void reply_forbidden_cells() {
  note_tick_and_stop();
  static int cells[MAX_CELLS];
  const int count = game_started(game) ? forbidden_cells(game, cells) : 0;
  std::string line = "FORBID ";
  for (int i = 0; i < count; ++i) {
    char point[24];
    std::snprintf(point, sizeof point, "%02d%02d", cells[i] / MAX_SIDE, cells[i] % MAX_SIDE);
    line += point;
  }
  line += '.';
  reply("%s", line.c_str());
}

}  // namespace

void read_command_line() {
  int stored = 0;
  for (;;) {
    int c = getchar();
    if (c == EOF) end_process(0);
    if (stored < COMMAND_BUFFER_SIZE) command_buffer[stored++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  // The last stored character is the newline, or the 256th character of an over-long line.
  int last = stored - 1;
  command_buffer[last] = '\0';
  if (last > 0 && command_buffer[last - 1] == '\r') command_buffer[last - 1] = '\0';
}

const char* match_keyword(const char* keyword, const char* text) {
  for (; *keyword != '\0'; ++keyword, ++text) {
    if (*text == '\0' || lower(*text) != lower(*keyword)) return nullptr;
  }
  return skip_blanks(text);
}

bool scan_integer(const char*& text, int32_t& value) {
  std::string_view rest(text);
  if (!scan_integer(rest, value)) return false;
  text = rest.data();
  return true;
}

int32_t info_number(const char* text) {
  int32_t value = 0;
  return scan_integer(text, value) ? value : 0;
}

bool parse_coordinates(const char* text, Geometry geometry, int& x, int& y) {
  std::string_view rest(text);
  int read_x, read_y;
  if (!read_cell_text(rest, read_x, read_y)) return false;
  x = read_x;
  y = read_y;
  return on_board(geometry, x, y);
}

void parse_board_entry(const char* text, Geometry geometry, int& x, int& y, int& who) {
  std::string_view rest(text);
  int read_x, read_y;
  int32_t read_who;
  who = 0;
  if (!read_cell_text(rest, read_x, read_y) || rest.empty() || rest.front() != ',') return;
  rest.remove_prefix(1);
  if (!scan_integer(rest, read_who)) return;
  x = read_x;
  y = read_y;
  if (on_board(geometry, x, y)) who = read_who;
}

void dispatch_command() {
  const char* line = command_buffer;
  const char* argument;
  int x, y;
  if ((argument = match_keyword("info", line))) {
    run_info(argument);
  } else if ((argument = match_keyword("start", line))) {
    run_start(argument);
  } else if ((argument = match_keyword("rectstart", line))) {
    run_rectstart(argument);
  } else if ((argument = match_keyword("restart", line))) {
    prepare_command();
    game_restart(game);
    reply("OK");
  } else if ((argument = match_keyword("turn", line))) {
    prepare_command();
    if (parse_coordinates(argument, x, y)) {
      place_opponent_stone(x, y);
      begin_thinking();
    } else {
      reply("ERROR bad coordinates");
    }
  } else if ((argument = match_keyword("play", line))) {
    prepare_command();
    if (parse_coordinates(argument, x, y)) {
      play_own_move(x, y);
    } else {
      reply("ERROR bad coordinates");
    }
  } else if ((argument = match_keyword("begin", line))) {
    prepare_command();
    begin_thinking();
  } else if ((argument = match_keyword("about", line))) {
    reply("%s", ABOUT_TEXT);
  } else if ((argument = match_keyword("end", line))) {
    stop_thinking_before_exit();
    end_process(0);
  } else if (match_keyword("swap2board", line)) {
    run_swap2board();
  } else if ((argument = match_keyword("board", line))) {
    run_board();
  } else if ((argument = match_keyword("yxnbest", line))) {
    // Thinks as for a move and reports the n best moves first.
    prepare_command();
    begin_thinking(std::clamp(info_number(argument), 1, int32_t{MAX_ANALYSED_MOVES}));
  } else if ((argument = match_keyword("yxboard", line))) {
    run_yxboard(argument);
  } else if (match_keyword("yxstop", line) || match_keyword("stop", line)) {
    // The thinking ends at once and its move is written.
    stop_thinking();
  } else if (match_keyword("yxshowinfo", line)) {
    reply("MESSAGE INFO MAX_THREAD_NUM 1");
    reply("MESSAGE INFO MAX_HASH_SIZE %d", MAX_HASH_SIZE_KB);
  } else if (match_keyword("yxshowforbid", line)) {
    reply_forbidden_cells();
  } else if (match_keyword("yxhashclear", line)) {
    note_tick_and_stop();
    if (game_started(game)) clear_search_graph(game);
  } else if ((argument = match_keyword("takeback", line))) {
    prepare_command();
    if (parse_coordinates(argument, x, y) && take_back(game, x, y)) {
      reply("OK");
    } else {
      reply("ERROR bad coordinates");
    }
  } else {
    reply("UNKNOWN command");
  }
}

void command_loop() {
  start_worker();
  for (;;) {
    read_command_line();
    dispatch_command();
  }
}
