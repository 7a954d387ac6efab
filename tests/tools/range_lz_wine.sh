#!/bin/sh
# Method 7 archives made by the native tool, tested and extracted by the
# 32-bit Windows tool under Wine: the decoder with 32-bit sizes, a 32 MiB
# window and a solid run (exit 77 = skipped).
#   range_lz_wine.sh NATIVE_TOOL WIN32_TOOL
set -eu
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
win=$2
[ -n "${ZOBRIX_WIN32_DIR:-}" ] && win=$ZOBRIX_WIN32_DIR/tools/zobrix.exe
if [ ! -f "$win" ]; then
    echo "SKIP: $win not built"
    exit 77
fi
if ! command -v wine >/dev/null 2>&1; then
    echo "SKIP: wine missing"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/sub" "$work/out"
{ cat /usr/share/common-licenses/* 2>/dev/null || true; } | head -c 700000 >"$work/src/text.txt"
head -c 300000 "$tool" >"$work/src/sub/program.exe"
head -c 50000 /dev/urandom >"$work/src/random.bin"
: >"$work/src/empty.txt"
cp "$win" "$work/zobrix.exe"
cd "$work"
"$tool" create solid.zbx src -m 7 -9 --solid >/dev/null
"$tool" create plain.zbx src -m 7 --window 64k >/dev/null
WINEDEBUG=-all wine zobrix.exe test plain.zbx >/dev/null
WINEDEBUG=-all wine zobrix.exe extract solid.zbx -o out -y >/dev/null
diff -r src out/src
echo "ok: method 7 under Wine"
