// The command interpreter: reading lines, recognising commands, INFO settings and BOARD blocks.
#pragma once

#include <cstdint>

#include "rules/geometry.h"

// The current protocol line as a terminated string; BOARD entry lines are read into it too.
constexpr int COMMAND_BUFFER_SIZE = 256;
extern char command_buffer[COMMAND_BUFFER_SIZE];

// Reads the next line of standard input into command_buffer. At most 255 characters survive;
// the rest of a longer line is read and dropped. CR LF reads like LF. End of input ends the
// process with status 0.
void read_command_line();

// When text begins with keyword (case ignored), the rest of text after it with leading white
// space skipped; otherwise nullptr.
const char* match_keyword(const char* keyword, const char* text);

// scan_integer (types.h) on a terminated line: advances text past the integer it read.
bool scan_integer(const char*& text, int32_t& value);

// atoi of an INFO value, clamped to the 32-bit range instead of overflowing.
int32_t info_number(const char* text);

// "%d,%d" with blanks allowed before each number; true only for a cell of the geometry.
bool parse_coordinates(const char* text, Geometry geometry, int& x, int& y);

// "%d,%d,%d"; who is 0 when fewer than three numbers were read or the cell is off the board.
void parse_board_entry(const char* text, Geometry geometry, int& x, int& y, int& who);

// Carries out the line in command_buffer.
void dispatch_command();

// The main program: starts the worker, then reads and carries out protocol lines until END or
// end of input.
[[noreturn]] void command_loop();
