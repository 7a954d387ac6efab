#!/bin/sh
# End to end: the real stub, with no payload and with a damaged language
# text, must end with the start-up codes -1 and -2 (exit status 255 / 254).
#   stub_end_to_end.sh native <stub>
#   stub_end_to_end.sh wine <stub.exe>      (exit 77 = skipped)
set -u
kind=$1
stub=$2
if [ "$kind" = wine ] && [ -n "${ZOBRIX_WIN32_DIR:-}" ]; then
    stub=$ZOBRIX_WIN32_DIR/shell/zobrix-sfx.exe
fi
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=python3

if [ ! -f "$stub" ]; then
    echo "SKIP: $stub not built"
    exit 77
fi
if [ "$kind" = wine ] && ! command -v wine >/dev/null 2>&1; then
    echo "SKIP: wine missing"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
suffix=
[ "$kind" = wine ] && suffix=.exe

run() {
    if [ "$kind" = wine ]; then
        # Headless: no display, so message boxes cannot wait for a click.
        env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX="${ZOBRIX_WINEPREFIX:-$HOME/.wine}" \
            timeout 120 wine "$1" </dev/null >"$work/out.txt" 2>&1
    else
        # Without a controlling terminal no question can wait for an answer.
        detach=
        command -v setsid >/dev/null 2>&1 && detach="setsid -w"
        $detach timeout 60 "$1" </dev/null >"$work/out.txt" 2>&1
    fi
}

failures=0
expect() {  # name file status [text]
    run "$2"
    status=$?
    if [ "$status" != "$3" ]; then
        echo "FAIL $1: exit status $status, expected $3"
        cat "$work/out.txt"
        failures=$((failures + 1))
    elif [ $# -ge 4 ] && [ "$kind" = native ] && ! grep -q "$4" "$work/out.txt"; then
        echo "FAIL $1: message '$4' not shown"
        cat "$work/out.txt"
        failures=$((failures + 1))
    else
        echo "ok   $1 ($status)"
    fi
}

make() {
    "$python" "$here/make_payload.py" --stub "$stub" --language "$source_dir/languages/de.txt" "$@"
}

make --no-payload --out "$work/bare$suffix"
make --set silent=1 --out "$work/silent$suffix"
make --damage-language --out "$work/damaged$suffix"
cp "$stub" "$work/unpadded$suffix"

expect "no payload" "$work/bare$suffix" 255 "Could not locate meta data."
expect "stub as built" "$work/unpadded$suffix" 255 "Could not locate meta data."
# The payload must begin within the megabyte scanned after offset 50,000; a
# sanitizer build of the stub is larger than that.
stub_size=$(wc -c <"$stub")
if [ "$stub_size" -gt 1098000 ]; then
    echo "note: stub of $stub_size bytes leaves no room for a payload in the scanned range;"
    echo "      only the cases without payload ran"
    [ "$failures" = 0 ]
    exit
fi
expect "damaged language text" "$work/damaged$suffix" 254 "meta data for language settings"

# A silent run reaches the engine, which finds no archive after the payload
# (28089, exit 3), and shows no message box of any kind.
expect "silent run without archive" "$work/silent$suffix" 3
if [ "$kind" = native ] && [ -s "$work/out.txt" ]; then
    echo "FAIL silent run showed a message:"
    cat "$work/out.txt"
    failures=$((failures + 1))
fi

[ "$failures" = 0 ]
