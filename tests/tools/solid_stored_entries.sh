#!/bin/sh
# Solid archives store random data as it is: the entry is listed as method 0
# with its own size, and the entries after it go on from the state before it
# (the decoders never see a stored entry). Every method family is read back
# whole and with only the last entry selected.
#   solid_stored_entries.sh ZOBRIX_TOOL
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
python3 - "$work/in" <<'PY'
import random, sys
folder = sys.argv[1]
rng = random.Random(9)
words = [''.join(rng.choice('abcdefghijklmnop') for _ in range(rng.randint(2, 9))) for _ in range(400)]
text = ' '.join(rng.choice(words) for _ in range(60000)).encode()
open(folder + '/a.txt', 'wb').write(text[:250000])
open(folder + '/b.rnd', 'wb').write(rng.randbytes(300000))
# Only the run's history makes this one small: it repeats the first file.
open(folder + '/c.txt', 'wb').write(text[50000:200000])
PY

for m in 2 4 6 7; do
  rm -rf "$work/a.zbx" "$work/out" "$work/one"
  "$tool" create "$work/a.zbx" "$work/in/" -m "$m" --solid >/dev/null
  listing=$("$tool" l "$work/a.zbx")
  echo "$listing" | awk '$NF == "b.rnd" && $2 == $1 && $(NF-1) == 0 { found = 1 } END { exit !found }' ||
    { echo "FAIL: method $m: random data not stored"; echo "$listing"; exit 1; }
  "$tool" extract "$work/a.zbx" -o "$work/out" >/dev/null
  diff -r "$work/in" "$work/out"
  "$tool" extract "$work/a.zbx" c.txt -o "$work/one" >/dev/null
  cmp "$work/in/c.txt" "$work/one/c.txt"
  if [ "$m" = 4 ] || [ "$m" = 7 ]; then
    # The repeat still finds the first file across the stored entry (the
    # shallow searches of method 2 and the PPM model have no such reach).
    packed=$(echo "$listing" | awk '$NF == "c.txt" { print $2 }')
    [ "$packed" -lt 5000 ] || { echo "FAIL: method $m: c.txt packed to $packed"; exit 1; }
  fi
  echo "ok: method $m"
done
