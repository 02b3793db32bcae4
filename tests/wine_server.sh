#!/bin/sh
# The wine side of the Windows tests, in the prefix named by WINEPREFIX. "start" makes the
# prefix when it is new and keeps one wine server running, so that no test pays for its start;
# "stop" ends that server.
set -eu
case "$1" in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      mkdir -p "$WINEPREFIX"
      wineboot --init
      # The server that wineboot started ends a few seconds after it, the new registry saved.
      wineserver --wait
    fi
    # A server left running by an interrupted run is replaced. The server and wine's own
    # background processes (started by wineboot) hold no pipe of the test runner, which would
    # otherwise wait for them to end.
    wineserver --kill </dev/null >/dev/null 2>&1 || true
    wineserver --persistent </dev/null >/dev/null 2>&1
    wineboot </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver --kill </dev/null >/dev/null 2>&1 || true
    ;;
esac
