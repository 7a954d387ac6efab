# Shared by the round-trip scripts: sample files of every kind in $src, and
# check NAME CREATE-OPTIONS..., which packs them with `zobrix create`, tests,
# extracts and compares. Source it with the tool as the first argument.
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
