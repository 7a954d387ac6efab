#!/bin/sh
# Method 7 archives made by `zobrix create -m 7` and read back by the real
# extractor: levels, solid and not, small and large windows, forced filters,
# and a solid archive where only a later entry is extracted.
#   range_lz_round_trips.sh ZOBRIX_TOOL
set -eu
. "$(dirname "$0")/../support/round_trips.sh"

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

# Five real files that once made a solid run fail its CRC at the fifth entry.
fixture="${ZOBRIX_SOURCE_DIR:-$(dirname "$0")/../..}/tests/support/fixtures/solid-vim"
for level in -1 -5 -9; do
  rm -rf "$work/out" "$work/a.zbx"
  mkdir -p "$work/out"
  (cd "$fixture" && "$tool" create "$work/a.zbx" pcap.vim php.vim phtml.vim pli.vim ppwiz.vim \
    -m 7 --solid "$level" >/dev/null)
  "$tool" test "$work/a.zbx" >/dev/null
  "$tool" extract "$work/a.zbx" -o "$work/out" >/dev/null
  for f in pcap.vim php.vim phtml.vim pli.vim ppwiz.vim; do cmp "$fixture/$f" "$work/out/$f"; done
  echo "ok: solid vim files $level"
done
