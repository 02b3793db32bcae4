/*
 * Sets up the console first, then runs the command loop; returning from it ends the program with
 * status 0.
 */
#include "platform/platform.h"
#include "protocol/protocol.h"

int main() {
  init_console();
  command_loop();
}
