#!/usr/bin/env bash
# cmake --install into a scratch prefix: every file in its GNU place, and the
# installed tool finds its stubs and language texts from its own location,
# also after the whole prefix has been moved elsewhere.
# Exit 77 when the Win32 stub (installed beside the Linux one) is missing.
set -u
binary=${ZOBRIX_BINARY_DIR:?}
stub=${ZOBRIX_WIN32_STUB:-}
if [ ! -f "$stub" ]; then
  echo "skipped: no Win32 stub at $stub"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zobrix-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

cmake --install "$binary" --prefix "$work/first" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }
for f in bin/zobrix lib/zobrix/zobrix-sfx lib/zobrix/zobrix-sfx.exe \
    share/zobrix/languages/en.txt share/zobrix/languages/de.txt \
    share/man/man1/zobrix.1.gz share/man/man5/zobrix-installer.ini.5.gz \
    share/bash-completion/completions/zobrix share/doc/zobrix/examples/installer.ini; do
  [ -f "$work/first/$f" ] || fail "$f is not installed"
done
[ -x "$work/first/bin/zobrix" ] && [ -x "$work/first/lib/zobrix/zobrix-sfx" ] ||
  fail "the programs are not executable"

mkdir -p "$work/payload/d" && echo "setup" > "$work/payload/d/a.txt"
clean() { env -i PATH=/usr/bin:/bin HOME="$work" TMPDIR="$work" "$@"; }
build_both() {  # build_both PREFIX: one installer per stub, each from the prefix and tested
  local prefix=$1 kind out
  for kind in linux win32; do
    out=$(cd "$work/payload" && clean "$prefix/bin/zobrix" sfx --stub $kind \
      --run-command d/a.txt -o "$work/setup-$kind" d 2>&1) || fail "sfx --stub $kind: $out"
    case $kind in linux) want=$prefix/lib/zobrix/zobrix-sfx ;; *) want=$prefix/lib/zobrix/zobrix-sfx.exe ;; esac
    echo "$out" | grep -qF "stub $want" || fail "the $kind stub is not the installed one: $out"
    clean "$prefix/bin/zobrix" t -q "$work/setup-$kind" || fail "test of the $kind installer"
    rm -f "$work/setup-$kind"
  done
}
clean "$work/first/bin/zobrix" --version | grep -q "^zobrix [0-9]" || fail "zobrix --version"
build_both "$work/first"
mv "$work/first" "$work/moved"
build_both "$work/moved"
# Without its texts the installed tool says what is missing instead of guessing.
rm -r "$work/moved/share/zobrix/languages"
out=$(cd "$work/payload" && clean "$work/moved/bin/zobrix" sfx --stub linux \
  --run-command d/a.txt -o "$work/none" d 2>&1) && fail "sfx without language texts succeeded"
[ ! -e "$work/none" ] || fail "an installer was left without its texts"
echo PASS
