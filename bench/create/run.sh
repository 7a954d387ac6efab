#!/bin/sh
# Packing on 8 threads against 1 thread, same tool, same tree, same run:
# a mixed tree of ZOBRIX_BENCH_MIB MiB (default 300) copied from /usr.
# Prints "create MIB MiB threads1 SECONDS threads8 SECONDS speedup X".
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
seconds() {
  start=$(date +%s.%N)
  "$tool" a "$work/out.zbx" "$work/tree" -m "$method" -q --no-verify -T "$1"
  end=$(date +%s.%N)
  rm -f "$work/out.zbx"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
seconds 8 >/dev/null  # warm the page cache
one=$(seconds 1)
eight=$(seconds 8)
printf 'create %s MiB threads1 %.3f threads8 %.3f speedup %.3f\n' $((total / 1048576)) "$one" \
  "$eight" "$(awk -v a="$one" -v b="$eight" 'BEGIN { print a / b }')"
