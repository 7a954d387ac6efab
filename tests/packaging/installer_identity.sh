#!/usr/bin/env bash
# The stub's version resource and what `zobrix sfx --product-name ...
# --icon` makes of it, as Windows reads it (a probe under Wine asks
# GetFileVersionInfo, VerQueryValue and ExtractIconEx); the patched installer
# still runs. Exit 77 when Wine, MinGW, ImageMagick or the Win32 stub is missing.
set -u
binary=${ZOBRIX_BINARY_DIR:?}
stub=${ZOBRIX_WIN32_STUB:-}
here=$(cd "$(dirname "$0")" && pwd)
tool=$binary/tools/zobrix
for need in wine i686-w64-mingw32-g++ convert; do
  command -v $need >/dev/null || { echo "skipped: $need is missing"; exit 77; }
done
[ -f "$stub" ] || { echo "skipped: no Win32 stub at $stub"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zobrix-identity.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
wine_prefix=${ZOBRIX_WINEPREFIX:-$binary/wine-packaging-prefix}
. "$(dirname "$0")/../../scripts/wine-env"
probe() { env -u DISPLAY wine "$work/probe.exe" "$1" 2>/dev/null | tr -d '\r'; }
i686-w64-mingw32-g++ -O1 -static "$here/version_probe.cpp" -o "$work/probe.exe" -lversion -lgdi32 ||
  fail "the probe does not build"
cd "$work"
export ZOBRIX_STUB_WIN32=$stub

# The stub itself.
own=$(probe "$stub")
echo "$own" | grep -q "^fixed 0\.[0-9]*\.[0-9]*\.0$" || fail "the stub's fixed version: $own"
echo "$own" | grep -q "^ProductName=\[Zobrix installer *\]$" || fail "the stub's product name: $own"
echo "$own" | grep -q "^FileDescription=\[Zobrix self-extracting installer *\]$" || fail "$own"

# An author's installer: texts, version and a red icon.
convert -size 32x32 xc:red -define icon:auto-resize=32,16 red.ico || fail "convert"
echo hi > readme.txt
"$tool" sfx -o acme.exe --silent --run-command "readme.txt" readme.txt --product-name "Acme Setup" \
  --product-version 2.5.1 --company "Acme Ltd" --description "Acme installer" --icon red.ico \
  >/dev/null || fail "sfx with identity"
got=$(probe acme.exe)
for line in "fixed 2.5.1.0" "ProductName=[Acme Setup]" "CompanyName=[Acme Ltd]" \
    "FileDescription=[Acme installer]" "FileVersion=[2.5.1]" "ProductVersion=[2.5.1]" \
    "icon 32x32 pixel ff0000"; do
  echo "$got" | grep -qxF "$line" || fail "'$line' not in: $got"
done
# Texts not given keep the stub's, without the padding.
"$tool" sfx -o plain.exe --silent --run-command "readme.txt" readme.txt --company "Acme Ltd" >/dev/null ||
  fail "sfx with a company"
probe plain.exe | grep -qxF "ProductName=[Zobrix installer]" || fail "kept text: $(probe plain.exe)"
# The patched installer runs: its setup program leaves an archive behind.
cp "$(dirname "$stub")/../tools/zobrix.exe" setup.exe 2>/dev/null || fail "no Win32 zobrix.exe"
mark=$(winepath -w "$work/mark.zbx" 2>/dev/null)
"$tool" sfx -o run.exe --silent --run-command "setup.exe|create \"$mark\" readme.txt" \
  --product-name "Runs" --icon red.ico setup.exe readme.txt >/dev/null || fail "sfx run.exe"
env -u DISPLAY wine run.exe >/dev/null 2>&1 || fail "the patched installer failed ($?)"
[ -f mark.zbx ] || fail "the patched installer did not run its program"

# What does not fit is refused, and nothing is written.
convert -size 48x48 xc:blue -define icon:auto-resize=48,32,16 three.ico || fail "convert"
out=$("$tool" sfx -o big.exe readme.txt --icon three.ico 2>&1) && fail "three images accepted"
echo "$out" | grep -q "at most 2 images" || fail "no clear refusal: $out"
out=$("$tool" sfx -o big.exe readme.txt --product-name "$(printf 'x%.0s' $(seq 64))" 2>&1) &&
  fail "a 64-character name accepted"
echo "$out" | grep -q "at most 63 characters" || fail "no clear refusal: $out"
out=$("$tool" sfx -o big.exe readme.txt --product-version 1.x 2>&1) && fail "1.x accepted"
[ ! -e big.exe ] || fail "a refused installer was written"
echo PASS
