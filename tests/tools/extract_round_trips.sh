#!/bin/sh
# Archives of methods 1 to 4 made by `zobrix create` and read back by the real
# extractor: every method, solid and not, windows 32 KiB and 8 MiB, forced
# filters, and a solid archive where only a later entry is extracted.
#   extract_round_trips.sh ZOBRIX_TOOL
set -eu
. "$(dirname "$0")/../support/round_trips.sh"

for m in 1 2 3 4; do
  check "method $m" -m "$m"
  check "method $m solid" -m "$m" --solid
done
check "level 1" -m 2 -1
check "level 9" -m 4 -9
check "window 32k solid" -m 3 --window 32k --solid
check "window 8m" -m 3 --window 8m
for f in none x86 delta image; do
  check "filter $f" -m 2 --filter "$f"
  check "filter $f solid small window" -m 2 --filter "$f" --solid --window 32k
done

# Solid: only the last entry is written, the earlier ones are decoded unseen.
rm -rf "$work/out" "$work/a.zbx"
mkdir -p "$work/out"
"$tool" create "$work/a.zbx" "$src/" -m 3 --solid --window 64k >/dev/null
"$tool" extract "$work/a.zbx" "text.txt" -o "$work/out" >/dev/null
cmp "$src/text.txt" "$work/out/text.txt"
[ "$(find "$work/out" -type f | wc -l)" -eq 1 ]
echo "ok: solid selection"
