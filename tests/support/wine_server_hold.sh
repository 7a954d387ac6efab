#!/usr/bin/env bash
# Sets up a Wine prefix for tests and keeps its wineserver up while they run:
#   wine_server_hold.sh PREFIX start|stop
# A wineserver ends a few seconds after its last client; a program started
# just as it ends gets "recvmsg: Connection reset by peer". A held server
# (persistent for a while after the last client, stopped by `stop`) closes
# that window. Exit 77 (skipped) without Wine.
set -u
prefix=${1:?prefix}
action=${2:?start or stop}
command -v wine >/dev/null || { echo "skipped: wine missing"; exit 77; }
export WINEPREFIX=$prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
case $action in
start)
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  [ -f "$WINEPREFIX/system.reg" ] || { echo "cannot set up the Wine prefix $WINEPREFIX"; exit 1; }
  # Persistent for ten minutes after the last client: no leftover server
  # outlives a run that never reached `stop`.
  wineserver -p600 </dev/null >/dev/null 2>&1
  # Wine's own services start with the first program and live as long as
  # the server; started here, they hold /dev/null, not the output pipe of a
  # test that reads a program's output to its end.
  env -u DISPLAY -u WAYLAND_DISPLAY wine cmd /c exit </dev/null >/dev/null 2>&1
  ;;
stop) wineserver -k </dev/null >/dev/null 2>&1 || true ;;
*) echo "unknown action $action"; exit 2 ;;
esac
exit 0
