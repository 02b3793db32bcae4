#include "protocol/protocol.h"

int main() { command_loop(); }
