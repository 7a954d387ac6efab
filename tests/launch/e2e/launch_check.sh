#!/bin/bash
# Runs the Win32 launch checks under Wine (no display), in the normal
# platform version and as NT 4 and Windows 98 (Wine's per-program version).
#   launch_check.sh WIN32_BUILD_DIR WINEPREFIX
set -u
check=$1/launch/zobrix-launch-check.exe
[ -f "$check" ] || { echo "SKIP: $check missing (build the win32 preset)"; exit 77; }
command -v wine >/dev/null || { echo "SKIP: wine missing"; exit 77; }
export WINEPREFIX=$2 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d "${TMPDIR:-/tmp}/zobrix-launch-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
for version in default nt40 win98; do
    name=launch-check-$version.exe
    cp "$check" "$work/$name"
    if [ "$version" != default ]; then
        wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$name" /v Version /d "$version" /f \
            >/dev/null 2>&1
    fi
    echo "== $version"
    (cd "$work" && wine "./$name") || status=1
done
exit $status
