#!/bin/bash
# Sets up the wine prefix of the end-to-end installer tests once (no display).
command -v wine >/dev/null || { echo "wine missing"; exit 77; }
wine_prefix=$1
. "$(dirname "$0")/../../../scripts/wine-env"
[ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot failed"; exit 1; }
wineserver -w
echo "wine prefix ready: $WINEPREFIX"
