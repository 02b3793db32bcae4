/*
 * Prepares the console, then runs the command loop; its return ends the process with status 0.
 */
#include "platform/platform.h"
#include "protocol/command.h"

int main() {
  init_console();
  command_loop();
}
