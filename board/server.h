// The HTTP side of the server: what it answers on the port it is bound to.
#pragma once

#include <httplib.h>

namespace board {

// Installs the checks of every request and the handlers of the page and the API on a server
// bound to 127.0.0.1 at bound_port (a request must name that host and port).
void install_handlers(httplib::Server& server, int bound_port);

}  // namespace board
