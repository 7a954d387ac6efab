#!/usr/bin/env bash
# Builds the .deb with CPack, unpacks it into a scratch root and uses only
# what it holds: zobrix --version, man zobrix, bash completion, and a Win32
# installer built by the packaged tool and run silently under Wine.
# Exit 77 when the Win32 tree (stub and tool) or Wine is missing.
set -u
binary=${ZOBRIX_BINARY_DIR:?}
stub=${ZOBRIX_WIN32_STUB:-}
win32=${ZOBRIX_WIN32_DIR:-}
setup_exe=$win32/tools/zobrix.exe  # any Win32 console program serves as the setup
if [ ! -f "$stub" ] || [ ! -f "$setup_exe" ] || ! command -v wine >/dev/null; then
  echo "skipped: the Win32 stub ($stub), $setup_exe or wine is missing"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zobrix-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

cpack -G DEB --config "$binary/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/deb/zobrix_*.deb) || fail "no zobrix_*.deb"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/zobrix ./usr/lib/zobrix/zobrix-sfx ./usr/lib/zobrix/zobrix-sfx.exe \
    ./usr/share/zobrix/languages/en.txt ./usr/share/zobrix/languages/de.txt \
    ./usr/share/man/man1/zobrix.1.gz ./usr/share/man/man5/zobrix-installer.ini.5.gz \
    ./usr/share/bash-completion/completions/zobrix; do
  echo "$contents" | grep -q " $f\$" || fail "$f is not in the package"
done
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no library dependencies"
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"

# Nothing from the build: a clean environment, working in the scratch root.
clean() { env -i PATH=/usr/bin:/bin HOME="$work" TMPDIR="$work" "$@"; }
zobrix=$root/usr/bin/zobrix
version=$(clean "$zobrix" --version) || fail "zobrix --version"
echo "$version" | grep -q "^zobrix [0-9]" || fail "version text: $version"
page=$(clean MANPATH="$root/usr/share/man" MANWIDTH=80 man -P cat zobrix 2>&1) || fail "man zobrix: $page"
echo "$page" | grep -q "EXIT STATUS" || fail "man zobrix has no exit statuses"
clean MANPATH="$root/usr/share/man" man -P cat 5 zobrix-installer.ini 2>&1 | grep -q runCommand ||
  fail "man 5 zobrix-installer.ini"
completion=$root/usr/share/bash-completion/completions/zobrix
complete_line() {  # complete_line WORD... : what the completion offers for the last word
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zobrix
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
complete_line zobrix ex | grep -qx extract || fail "completion of the command"
complete_line zobrix x --sk | grep -qx -- --skip-existing || fail "completion of extract's options"
complete_line zobrix create a.zbx -m "" | grep -qx 7 || fail "completion of a method"

# An installer whose setup program leaves a mark outside the temporary folder.
mkdir -p "$work/payload" && cp "$setup_exe" "$work/payload/setup.exe"
echo "readme" > "$work/payload/readme.txt"
wine_prefix=${ZOBRIX_WINEPREFIX:-$binary/wine-packaging-prefix}
. "$(dirname "$0")/../../scripts/wine-env"
mark=$(winepath -w "$work/mark.zbx" 2>/dev/null)
built=$(cd "$work/payload" && clean "$zobrix" sfx -o "$work/setup-installer.exe" --silent \
  --run-command "setup.exe|create \"$mark\" readme.txt" setup.exe readme.txt 2>&1) ||
  fail "zobrix sfx: $built"
echo "$built" | grep -q "stub $root/usr/lib/zobrix/zobrix-sfx.exe" || fail "stub not from the package: $built"
env -u DISPLAY WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all wine "$work/setup-installer.exe" >/dev/null 2>&1
code=$?
[ "$code" -eq 0 ] || fail "the installer ended with $code"
[ -f "$work/mark.zbx" ] || fail "the setup program did not run"
clean "$zobrix" test "$work/mark.zbx" -q || fail "the setup program's archive"
echo PASS
