#!/bin/sh
# Signing under the author's own root key, from keygen to a running
# installer: a Win32 stub built with -DZOBRIX_ROOT_KEY trusts the new root
# (and, with -DZOBRIX_REQUIRE_SIGNATURE=ON, refuses unsigned payloads); the
# builder refuses a certificate the stub would reject; a signature block cut
# out of the installer ends the run with 28118 (exit status 8).
#   own_root.sh <zobrix> <stock-stub.exe>      (exit 77 = skipped)
set -u
here=$(cd "$(dirname "$0")" && pwd)
needs="wine i686-w64-mingw32-g++ cmake ninja python3"
wine_env=1
. "$here/../support/stub_test_env.sh"
stock=$stub

failures=0
report() {  # status name
    if [ "$1" = 0 ]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi
}
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 wine "$1" </dev/null >/dev/null 2>&1
}
build_stub() {  # folder extra-cmake-options...
    folder=$1
    shift
    cmake -S "$source_dir" -B "$folder" -G Ninja \
        --toolchain "$source_dir/cmake/toolchain-mingw32.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel \
        -DBUILD_TESTING=OFF -DZOBRIX_ROOT_KEY="$work/my-root.pub" "$@" >cmake.txt 2>&1 &&
        cmake --build "$folder" --target zobrix-sfx -j6 >>cmake.txt 2>&1 ||
        { tail -20 cmake.txt; exit 1; }
}
sfx() {  # output stub options...
    out=$1
    with=$2
    shift 2
    "$zobrix" sfx -o "$out" --stub "$with" --languages-dir "$source_dir/languages" \
        --run-command setup.exe --silent "$@" >sfx.txt 2>&1
}

"$zobrix" keygen my-root >/dev/null && "$zobrix" keygen signer >/dev/null &&
    "$zobrix" certify --root my-root.key --signer signer.pub --name "Own Root Author" \
        -o signer.cert >/dev/null &&
    "$zobrix" certify --root "$source_dir/tests/crypto/fixtures/root.key" --signer signer.pub \
        --name "Stock Root Author" -o stock.cert >/dev/null || { echo "FAIL: keys"; exit 1; }

build_stub own
stub=own/shell/zobrix-sfx.exe
"$zobrix" stub-info "$stub" --root-key my-root.pub >info.txt 2>&1
report $? "stub-info: the stub trusts my-root.pub"

sfx wrong.exe "$stub" --sign signer.key --certificate stock.cert pkg/
[ $? != 0 ] && grep -q "ZOBRIX_ROOT_KEY" sfx.txt && [ ! -e wrong.exe ]
report $? "a certificate of another root is refused with what to do"

sfx own.exe "$stub" --sign signer.key --certificate signer.cert pkg/
report $? "the installer is built and signed"
grep -q "own.exe: $(wc -c < own.exe) bytes" sfx.txt
report $? "the size printed is the size on disk"
run own.exe
report $? "the installer runs under Wine"
"$zobrix" t own.exe >t.txt 2>&1
[ $? = 8 ] && grep -q "unknown root" t.txt
report $? "zobrix t without the root names an unknown root"
"$zobrix" t own.exe --root-key my-root.pub >t.txt 2>&1 && grep -q "Own Root Author" t.txt
report $? "zobrix t --root-key my-root.pub verifies it"

# The signature block cut out, the signed flags left: 28118.
python3 - own.exe cut.exe <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(data[:len(data) - 527] + data[len(data) - 7:])
PY
run cut.exe
[ $? = 8 ]
report $? "a cut-away signature block ends the run with 8"
"$zobrix" t cut.exe --root-key my-root.pub >t.txt 2>&1
[ $? = 8 ] && grep -q 28118 t.txt
report $? "zobrix t reports the cut-away block as 28118"

# A stub that refuses unsigned payloads.
build_stub strict -DZOBRIX_REQUIRE_SIGNATURE=ON
strict=strict/shell/zobrix-sfx.exe
"$zobrix" stub-info "$strict" | grep -q "unsigned archives: refused"
report $? "stub-info: the strict stub refuses unsigned archives"
sfx unsigned.exe "$strict" pkg/
[ $? != 0 ] && [ ! -e unsigned.exe ]
report $? "the builder refuses an unsigned installer on the strict stub"
sfx strict-signed.exe "$strict" --sign signer.key --certificate signer.cert pkg/ && run strict-signed.exe
report $? "the strict stub runs a signed installer"
# An unsigned installer moved onto the strict stub: stub bytes replaced.
sfx stock-unsigned.exe "$stock" pkg/ || { cat sfx.txt; exit 1; }
python3 - "$strict" "$stock" stock-unsigned.exe spliced.exe <<'PY'
import os, sys
strict, stock, installer, out = sys.argv[1:]
rest = open(installer, 'rb').read()[os.path.getsize(stock):]
open(out, 'wb').write(open(strict, 'rb').read() + rest)
PY
run stock-unsigned.exe
report $? "the unsigned installer runs on the stock stub"
run spliced.exe
[ $? = 8 ]
report $? "the strict stub refuses the unsigned payload with 8"
# Keys and certificates made by the Win32 tool (its own private-key code).
win32_tool=${ZOBRIX_WIN32_DIR:-$source_dir/build/win32}/tools/zobrix.exe
if [ -f "$win32_tool" ]; then
    wine "$win32_tool" keygen w32signer >/dev/null 2>&1 &&
        wine "$win32_tool" certify --root my-root.key --signer w32signer.pub \
            --name "Win32 Tool Signer" -o w32signer.cert >/dev/null 2>&1
    report $? "the Win32 tool makes a key and certifies it"
    sfx w32.exe "$stub" --sign w32signer.key --certificate w32signer.cert pkg/ &&
        "$zobrix" t w32.exe --root-key my-root.pub 2>&1 | grep -q "Win32 Tool Signer" &&
        run w32.exe
    report $? "an installer signed with the Win32 tool's key verifies and runs"
fi
exit $failures
