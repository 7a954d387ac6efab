#!/bin/sh
# Extraction of a stored archive of 1 GiB against cp of the same bytes and
# against tar -xf of a tar of the same tree, on the same disk, in the same
# run. Prints the times and the ratios (best of three).
#   bench/extract/run.sh [path/to/zobrix] [work folder]
set -eu
ZOBRIX=${1:-build/native/tools/zobrix}
WORK=${2:-$(mktemp -d "${TMPDIR:-/tmp}/zbx-bench-XXXXXX")}
SIZE_MIB=${ZOBRIX_BENCH_MIB:-1024}
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom > "$WORK/src/data.bin"
"$ZOBRIX" create "$WORK/stored.zbx" "$WORK/src/data.bin" -m 0 >/dev/null
tar -cf "$WORK/stored.tar" -C "$WORK/src" data.bin

now() { date +%s.%N; }
best_zobrix=""
best_cp=""
best_tar=""
for round in 1 2 3; do
    rm -rf "$WORK/out" "$WORK/copy.bin"; sync
    t0=$(now); "$ZOBRIX" extract "$WORK/stored.zbx" -y -o "$WORK/out" </dev/null; sync; t1=$(now)
    rm -rf "$WORK/out"; sync
    t2=$(now); cp "$WORK/src/data.bin" "$WORK/copy.bin"; sync; t3=$(now)
    rm -f "$WORK/copy.bin"; mkdir -p "$WORK/untar"; sync
    t4=$(now); tar -xf "$WORK/stored.tar" -C "$WORK/untar"; sync; t5=$(now)
    rm -rf "$WORK/untar"
    z=$(awk "BEGIN { print $t1 - $t0 }"); c=$(awk "BEGIN { print $t3 - $t2 }")
    x=$(awk "BEGIN { print $t5 - $t4 }")
    best_tar=$(awk "BEGIN { b = \"$best_tar\"; print (b == \"\" || $x < b) ? $x : b }")
    best_zobrix=$(awk "BEGIN { b = \"$best_zobrix\"; print (b == \"\" || $z < b) ? $z : b }")
    best_cp=$(awk "BEGIN { b = \"$best_cp\"; print (b == \"\" || $c < b) ? $c : b }")
done
ratio=$(awk "BEGIN { print $best_zobrix / $best_cp }")
ratio_tar=$(awk "BEGIN { print $best_zobrix / $best_tar }")
printf 'extract stored %d MiB: zobrix %.3f s, cp %.3f s, tar %.3f s, ratio %.2f (cp), %.2f (tar -xf)\n' \
    "$SIZE_MIB" "$best_zobrix" "$best_cp" "$best_tar" "$ratio" "$ratio_tar"
