#!/bin/sh
# Runs the 32-bit crypto known-answer program under Wine (exit 77 = skipped).
program=$1
[ -n "${ZOBRIX_WIN32_DIR:-}" ] && program=$ZOBRIX_WIN32_DIR/crypto/zobrix-crypto-check.exe
here=$(cd "$(dirname "$0")" && pwd)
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
cp "$here/../../crypto/keys/root.pub" "$here/fixtures/signed_sample.bin" "$work/" || exit 1
cd "$work" || exit 1
env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all timeout 300 wine "$program" root.pub \
    signed_sample.bin </dev/null
