// The one output routine of the protocol: whole lines, from either thread.
#pragma once

#include "types.h"

// Writes one protocol line (format, newline, flush) as one unit, from either thread.
void reply(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a notice of the layers below in the protocol's words, as one line.
void reply_notice(const Notice& notice);

// Ends the process with the given status once no line is half written. Runs no destructors:
// the worker may still be using the game state.
[[noreturn]] void end_process(int status);
