#!/bin/sh
# Packing on 8 threads against 1 thread, same tool, same tree, same run:
# a mixed tree of ZOBRIX_BENCH_MIB MiB (default 300) copied from /usr. The
# machine's own ceiling: 8 single-thread runs at once, each on an eighth of
# the tree (balanced by size), against the one run over all of it.
# Prints "create MIB MiB threads1 SECONDS threads8 SECONDS speedup X
# processes8 SECONDS ceiling Y".
set -eu
tool=$1
method=${ZOBRIX_BENCH_METHOD:-2}
mib=${ZOBRIX_BENCH_MIB:-300}
work=$(mktemp -d "${TMPDIR:-/tmp}/zobrix-create-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree"
# Programs, libraries, texts and pictures as they come, in file order.
find /usr/bin /usr/lib /usr/share -type f -size +4k -size -20M 2>/dev/null | sort > "$work/list"
total=0
n=0
while IFS= read -r f && [ "$total" -lt $((mib * 1024 * 1024)) ]; do
  [ -r "$f" ] || continue
  n=$((n + 1))
  cp "$f" "$work/tree/$n" 2>/dev/null || continue
  total=$((total + $(stat -c %s "$work/tree/$n")))
done < "$work/list"
# Eighths of the tree: the largest file first into the lightest part.
ls -S "$work/tree" | while IFS= read -r f; do
  echo "$(stat -c %s "$work/tree/$f") $f"
done | awk -v dir="$work" '
  BEGIN { for (k = 0; k < 8; k++) { load[k] = 0; system("mkdir \"" dir "/part" k "\"") } }
  { best = 0; for (k = 1; k < 8; k++) if (load[k] < load[best]) best = k
    load[best] += $1; print "ln \"" dir "/tree/" $2 "\" \"" dir "/part" best "/\"" }' | sh
seconds() {
  start=$(date +%s.%N)
  "$tool" a "$work/out.zbx" "$work/tree" -m "$method" -q --no-verify -T "$1"
  end=$(date +%s.%N)
  rm -f "$work/out.zbx"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
eighths() {
  start=$(date +%s.%N)
  for k in 0 1 2 3 4 5 6 7; do
    "$tool" a "$work/out$k.zbx" "$work/part$k" -m "$method" -q --no-verify -T 1 &
  done
  wait
  end=$(date +%s.%N)
  rm -f "$work"/out*.zbx
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
seconds 8 >/dev/null  # warm the page cache
one=$(seconds 1)
eight=$(seconds 8)
parts=$(eighths)
printf 'create %s MiB threads1 %.3f threads8 %.3f speedup %.3f processes8 %.3f ceiling %.3f\n' \
  $((total / 1048576)) "$one" "$eight" "$(awk -v a="$one" -v b="$eight" 'BEGIN { print a / b }')" \
  "$parts" "$(awk -v a="$one" -v b="$parts" 'BEGIN { print a / b }')"
