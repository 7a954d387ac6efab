#!/bin/bash
# Builds the demo installer with `zobrix sfx` and runs it silently: the Linux
# stub natively and the Win32 stub under Wine (no display needed). Prints
# what the setup program saw (its folder, parameters, the files beside it),
# the exit codes, and that the temporary folders are gone afterwards.
#
#   examples/run-demo.sh [BUILD_NATIVE] [BUILD_WIN32]
# defaults: build/native and build/win32 of this source tree. The Win32 part
# is skipped with a note when its stub or wine is missing.
set -u
source_dir=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-$source_dir/build/native}
win32=${2:-$source_dir/build/win32}
tool=$native/tools/zobrix
work=$(mktemp -d "${TMPDIR:-/tmp}/zobrix-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

[ -x "$tool" ] || { echo "run-demo: $tool is missing (build the native preset first)"; exit 1; }

mkdir -p "$work/payload/data"
cp "$source_dir/examples/payload/readme.txt" "$work/payload/readme.txt"
cp "$source_dir/examples/payload/data/info.txt" "$work/payload/data/info.txt"

report() {  # report RECORD-FILE
    sed -e 's/ \(cwd\|self\|args\|readme\|info\)=/\n      \1=/g' -e 's/^/    /' "$1"
}

demo() {  # demo NAME STUB SETUP-BINARY RUNNER...
    local name=$1 stub=$2 setup=$3; shift 3
    local ext="" record_arg record="$work/$name-record.txt"
    [ "$name" = win32 ] && ext=".exe"
    cp "$setup" "$work/payload/setup$ext"
    if [ "$name" = win32 ]; then
        record_arg=$(winepath -w "$record" 2>/dev/null)
    else
        record_arg=$record
    fi
    local installer="$work/demo-installer-$name$ext"
    echo "== $name: building $installer"
    "$tool" sfx -o "$installer" --stub "$stub" --config "$source_dir/examples/installer.ini" \
        --silent --run-command "setup$ext|--record \"$record_arg\" --sleep 2 --tag demo" \
        --wait-program "setup$ext" \
        -- "$work/payload/setup$ext" "$work/payload/readme.txt" "$work/payload/data" |
        sed 's/^/   /' || { echo "   building failed"; return 1; }
    rm -f "$work/payload/setup$ext"
    echo "== $name: running it silently"
    local start end code
    start=$(date +%s%3N)
    "$@" "$installer"
    code=$?
    end=$(date +%s%3N)
    echo "   exit code $code after $((end - start)) ms (the setup program sleeps 2 s; the installer waits for it)"
    if [ -f "$record" ]; then
        echo "   the setup program recorded:"
        report "$record"
        local cwd
        cwd=$(sed -n 's/^start .* cwd=\(.*\) self=.*/\1/p' "$record" | head -1)
        [ "$name" = win32 ] && cwd=$(winepath -u "$cwd" 2>/dev/null)
        if [ -n "$cwd" ] && [ ! -e "$cwd" ] && [ ! -e "$(dirname "$cwd")" ]; then
            echo "   its temporary folder and the numbered folder above it are gone"
        else
            echo "   its temporary folder is still there: $cwd"
        fi
    else
        echo "   the setup program left no record"
    fi
    # The builder refuses an installer whose run command names a program not
    # in the archive; built anyway, the installer itself fails with exit 8.
    if "$tool" sfx -o "$work/refused-$name$ext" --stub "$stub" --silent \
        --run-command "missing$ext" -- "$work/payload/readme.txt" 2>"$work/refused.txt" >/dev/null; then
        echo "   the builder built an installer whose program is not in the archive"
    else
        echo "   the builder refuses a program that is not in the archive: $(head -1 "$work/refused.txt")"
    fi
    "$tool" sfx -o "$work/broken-$name$ext" --stub "$stub" --silent --allow-missing-program \
        --run-command "missing$ext" -- "$work/payload/readme.txt" >/dev/null
    "$@" "$work/broken-$name$ext"
    echo "   an installer whose program is not in the archive exits with $? (28007 maps to 8)"
}

# Linux.
g++ -std=c++20 -O2 "$source_dir/examples/setup/demo_setup.cpp" -o "$work/setup-linux" ||
    { echo "run-demo: cannot build the Linux setup program"; exit 1; }
linux_stub=$native/shell/zobrix-sfx
if [ -x "$linux_stub" ]; then
    TMPDIR=$work demo linux "$linux_stub" "$work/setup-linux" env TMPDIR="$work"
else
    echo "== linux: $linux_stub is missing"
fi

# Win32 under Wine.
win32_stub=${ZOBRIX_STUB_WIN32:-$win32/shell/zobrix-sfx.exe}
if [ ! -f "$win32_stub" ]; then
    echo "== win32: $win32_stub is missing (build the win32 preset); skipped"
elif ! command -v wine >/dev/null || ! command -v i686-w64-mingw32-g++ >/dev/null; then
    echo "== win32: wine or the mingw-w64 cross compiler is missing; skipped"
else
    i686-w64-mingw32-g++ -std=c++20 -O2 -static -s -mwindows \
        "$source_dir/examples/setup/demo_setup.cpp" -o "$work/setup-win32.exe" ||
        { echo "run-demo: cannot build the Win32 setup program"; exit 1; }
    (unset DISPLAY WAYLAND_DISPLAY; export WINEDEBUG=-all
     demo win32 "$win32_stub" "$work/setup-win32.exe" wine)
fi
