#!/bin/bash
# Sets up the wine prefix of the end-to-end installer tests once (no display).
prefix=$1
command -v wine >/dev/null || { echo "wine missing"; exit 77; }
export WINEPREFIX=$prefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
fi
wineserver -w
echo "wine prefix ready: $prefix"
