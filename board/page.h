// The page the server shows: HTML, CSS and JavaScript in one text, built into the program.
#pragma once

namespace board {

extern const char* const PAGE_HTML;

}  // namespace board
