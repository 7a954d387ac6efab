#!/usr/bin/env bash
# The Win32 tool under Wine on what an extraction must leave: the archive
# named with a trailing dot or space, through .. or as the output folder is
# still the archive (28058, the archive unchanged); a volume cut short is
# damaged data (exit 4) with no file left; a damaged entry keeps the old
# file; a read-only file is replaced without a temporary left behind.
# Exit 77 when Wine or the Win32 tree is missing.
set -u
win32=${ZOBRIX_WIN32_DIR:-build/win32}
native=${ZOBRIX_BINARY_DIR:-build/native}
exe=$(cd "$win32" 2>/dev/null && pwd)/tools/zobrix.exe
tool=$(cd "$native" 2>/dev/null && pwd)/tools/zobrix
if ! command -v wine >/dev/null || [ ! -f "$exe" ] || [ ! -x "$tool" ]; then
  echo "skipped: wine, $exe or $tool is missing"
  exit 77
fi
export WINEDEBUG=-all
export WINEPREFIX=${ZOBRIX_BINARY_DIR:-$PWD/build/native}/wine-integrity-prefix
export WINEPREFIX=$(mkdir -p "$WINEPREFIX" && cd "$WINEPREFIX" && pwd)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  env -u DISPLAY wineboot -i >/dev/null 2>&1
  wineserver -w
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zobrix-w32integrity.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
w() { env -u DISPLAY timeout -s KILL 60 wine "$exe" "$@" </dev/null; }

failed=0
fail() { echo "FAILED $*"; failed=$((failed + 1)); }

# An archive holding one entry named like itself.
mkdir -p made self
head -c 3000 /dev/urandom > made/self.zbx
"$tool" create self.zbx made/self.zbx >/dev/null || fail "create self.zbx"

guard() {  # guard FOLDER ARGUMENTS...: must end with 28058, the archive unchanged
  local folder=$1; shift
  cp self.zbx self/self.zbx
  out=$(cd "$folder" && w "$@" 2>&1)
  rc=$?
  [ "$rc" -ne 0 ] || fail "guard $*: exit 0"
  case "$out" in *28058*) ;; *) fail "guard $*: no 28058 in: $out" ;; esac
  cmp -s self.zbx self/self.zbx || fail "guard $*: the archive was changed"
}
guard self x 'self.zbx.' -y
guard self x 'self.zbx ' -y
guard self x 'self.zbx. ' -o . -y
guard self x '..\self\self.zbx' -y
guard self x self.zbx -o '..\self' -y
guard made x '..\self\self.zbx' -o '..\self\' -y

# A real split archive whose middle volume is cut short.
head -c 150000 /dev/urandom > split.bin
for m in 0 7; do
  rm -rf cut$m && mkdir cut$m && cp split.bin cut$m/
  (cd cut$m && "$tool" create a.zbx split.bin -m $m --volume-size 40k >/dev/null) || fail "create cut$m"
  truncate -s 20000 cut$m/a.001
  (cd cut$m && w x a.zbx -o out -y >/dev/null 2>&1)
  rc=$?
  [ "$rc" -eq 4 ] || fail "cut volume, method $m: x exit $rc, not 4"
  [ ! -e cut$m/out/split.bin ] || fail "cut volume, method $m: a short file was left"
  ls cut$m/out 2>/dev/null | grep -q '\.~zx$' && fail "cut volume, method $m: a temporary was left"
  (cd cut$m && w t a.zbx >/dev/null 2>&1)
  rc=$?
  [ "$rc" -eq 4 ] || fail "cut volume, method $m: t exit $rc, not 4"
done

# A damaged entry over an existing file: the old file stays.
mkdir -p dmg/out
printf 'fresh contents, longer than the old\n' > dmg/f.txt
(cd dmg && "$tool" create d.zbx f.txt >/dev/null) || fail "create d.zbx"
size=$(stat -c %s dmg/d.zbx)
printf 'X' | dd of=dmg/d.zbx bs=1 seek=$((size - 12)) conv=notrunc 2>/dev/null
printf 'old\n' > dmg/out/f.txt
(cd dmg && w x d.zbx -o out -y >/dev/null 2>&1)
rc=$?
[ "$rc" -eq 4 ] || fail "damaged entry: exit $rc, not 4"
[ "$(cat dmg/out/f.txt)" = old ] || fail "damaged entry: the old file was not kept"
ls dmg/out | grep -q '\.~zx$' && fail "damaged entry: a temporary was left"

# A read-only existing file is replaced (the new file takes its place).
mkdir -p ro/out
printf 'new\n' > ro/f.txt
(cd ro && "$tool" create r.zbx f.txt >/dev/null) || fail "create r.zbx"
printf 'old\n' > ro/out/f.txt
chmod a-w ro/out/f.txt
(cd ro && w x r.zbx -o out -y >/dev/null 2>&1) || fail "read-only replace: exit $?"
[ "$(cat ro/out/f.txt)" = new ] || fail "read-only replace: the file was not replaced"
ls ro/out | grep -q '\.~zx$' && fail "read-only replace: a temporary was left"

if [ "$failed" -ne 0 ]; then
  echo "$failed check(s) failed"
  exit 1
fi
echo "all checks passed"
