#!/bin/sh
# The image filter by trial: a screenshot-like bitmap packs no larger with
# --filter auto than without a filter (the filter would make it much larger),
# a photograph keeps the filter, and a bitmap whose rows are padded to whole
# 4-byte words is predicted from the pixel straight above. Every archive is
# extracted and compared.
#   image_filter_choice.sh ZOBRIX_TOOL
set -eu
tool=$1
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bitmap() {  # kind width height name
  python3 "$here/make_bitmap.py" "$1" "$2" "$3" "$work/$4.bmp"
}
packed() {  # name create-options...; prints the archive's size
  name=$1
  shift
  rm -rf "$work/a.zbx" "$work/out"
  "$tool" create "$work/a.zbx" "$work/$name.bmp" "$@" >/dev/null
  "$tool" extract "$work/a.zbx" -o "$work/out" >/dev/null
  cmp "$work/$name.bmp" "$work/out/$name.bmp"
  stat -c %s "$work/a.zbx"
}
fail() {
  echo "FAIL: $*"
  exit 1
}

# Larger than the trial's whole-file limit, so bands of rows are sampled.
bitmap shot 641 480 shot
bitmap photo 401 300 photo
for m in 2 4 6 7; do
  auto=$(packed shot -m $m)
  none=$(packed shot -m $m --filter none)
  image=$(packed shot -m $m --filter image)
  [ "$image" -gt "$none" ] || fail "method $m: the screenshot no longer shows the filter's cost"
  [ "$auto" -le $((none + 32)) ] || fail "method $m screenshot: auto $auto, no filter $none"
  auto=$(packed photo -m $m)
  none=$(packed photo -m $m --filter none)
  [ "$auto" -lt $((none * 9 / 10)) ] || fail "method $m photo: auto $auto, no filter $none"
  echo "ok: method $m"
done

# Rows of 3 x 404 bytes need no padding; 401 and 403 pixels are padded by 1
# and 3 bytes. Honoured padding keeps them as small as the unpadded one.
for w in 401 403 404; do bitmap columns $w 200 columns$w; done
unpadded=$(packed columns404 -m 2 --filter image)
for w in 401 403; do
  padded=$(packed columns$w -m 2 --filter image)
  [ "$padded" -le $((unpadded * 5 / 4)) ] || fail "width $w: $padded, unpadded $unpadded"
  echo "ok: width $w"
done
