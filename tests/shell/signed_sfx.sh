#!/bin/sh
# A self-extractor signed by `zobrix sfx --sign` verifies under Wine and runs
# its program; one changed byte anywhere before the signature block, in the
# stub or in the archive, ends the run with 28118 (exit status 8).
#   signed_sfx.sh <zobrix> <stub.exe>      (exit 77 = skipped)
set -u
here=$(cd "$(dirname "$0")" && pwd)
needs="wine i686-w64-mingw32-gcc"
. "$here/../support/stub_test_env.sh"
echo "installer data" > pkg/readme.txt

signed_installer good.exe "Wine Test Signer"
"$zobrix" list good.exe | grep -q "Signed by Wine Test Signer" || { echo "FAIL: tool check"; exit 1; }

run() {
    env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX="${ZOBRIX_WINEPREFIX:-$HOME/.wine}" \
        timeout 120 wine "$1" </dev/null >/dev/null 2>&1
}

failures=0
expect() {  # name file status
    run "$2"
    status=$?
    if [ "$status" != "$3" ]; then
        echo "FAIL $1: exit status $status, expected $3"
        failures=$((failures + 1))
    else
        echo "ok   $1 ($status)"
    fi
}

# Flips one byte of a copy at offset $2.
tampered() {
    cp good.exe "$1"
    printf 'Z' | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

size=$(wc -c < good.exe)
expect "signed installer runs" good.exe 0
tampered stub.exe 1000
expect "changed stub byte" stub.exe 8
tampered late.exe $((size - 7 - 520 - 1))
expect "changed byte before the block" late.exe 8
exit $failures
