#!/bin/sh
# Runs the Win32 platform check program under Wine (exit 77 = skipped).
program=$1
[ -n "${ZOBRIX_WIN32_DIR:-}" ] && program=$ZOBRIX_WIN32_DIR/platform/zobrix-platform-check.exe
if [ ! -f "$program" ]; then
    echo "SKIP: $program not built"
    exit 77
fi
if ! command -v wine >/dev/null 2>&1; then
    echo "SKIP: wine missing"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all timeout 300 wine "$program" </dev/null
