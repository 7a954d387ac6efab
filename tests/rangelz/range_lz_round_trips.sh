#!/bin/sh
# Method 7 archives made by `zobrix create -m 7` and read back by the real
# extractor: levels, solid and not, small and large windows, forced filters,
# and a solid archive where only a later entry is extracted.
#   range_lz_round_trips.sh ZOBRIX_TOOL
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src/sub"
# Sample files: text, an executable, a WAV, a 24-bit bitmap, random bytes.
{ cat /usr/share/common-licenses/* 2>/dev/null || true; } | head -c 600000 >"$src/text.txt" || true
head -c 400000 "$tool" >"$src/sub/program.bin"
if command -v sox >/dev/null; then
  sox -n -r 22050 -c 2 -b 16 "$src/tone.wav" synth 3 sine 300 sine 450 2>/dev/null
fi
if command -v convert >/dev/null; then
  convert -seed 3 -size 200x150 plasma:fractal -type truecolor BMP3:"$src/picture.bmp"
fi
head -c 70000 /dev/urandom >"$src/random.bin"
: >"$src/empty.txt"
printf 'x' >"$src/one.txt"

check() {  # name, create options...
  name=$1
  shift
  rm -rf "$work/out" "$work/a.zbx"
  mkdir -p "$work/out"
  "$tool" create "$work/a.zbx" "$src/" "$@" >/dev/null
  "$tool" test "$work/a.zbx" >/dev/null
  "$tool" extract "$work/a.zbx" -o "$work/out" >/dev/null
  if ! diff -r "$src" "$work/out" >/dev/null; then
    echo "FAIL: $name ($*)"
    exit 1
  fi
  echo "ok: $name"
}

check "method 7" -m 7
check "method 7 solid" -m 7 --solid
check "level 1" -m 7 -1
check "level 9 solid" -m 7 -9 --solid
check "window 32k solid" -m 7 --window 32k --solid
check "window 32m" -m 7 --window 32m
for f in none x86 delta image; do
  check "filter $f" -m 7 --filter "$f"
  check "filter $f solid small window" -m 7 --filter "$f" --solid --window 32k
done

# Solid: only the last entry is written, the earlier ones are decoded unseen.
rm -rf "$work/out" "$work/a.zbx"
mkdir -p "$work/out"
"$tool" create "$work/a.zbx" "$src/" -m 7 --solid --window 64k >/dev/null
"$tool" extract "$work/a.zbx" "text.txt" -o "$work/out" >/dev/null
cmp "$src/text.txt" "$work/out/text.txt"
[ "$(find "$work/out" -type f | wc -l)" -eq 1 ]
echo "ok: solid selection"
