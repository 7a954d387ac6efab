#!/bin/sh
# An installer carrying both signatures: the archive signature (made by
# `zobrix sfx --sign`) and an Authenticode signature added afterwards by
# osslsigncode with a throwaway certificate. osslsigncode, `zobrix t` and the
# Win32 stub under Wine accept it; one changed byte anywhere before the
# certificate table fails both checks, and bytes appended after the table
# fail the archive check.
#   code_signing.sh <zobrix> <stub.exe>      (exit 77 = skipped)
set -u
here=$(cd "$(dirname "$0")" && pwd)
needs="wine i686-w64-mingw32-gcc osslsigncode openssl python3"
wine_env=1
. "$here/../support/stub_test_env.sh"
head -c 30000 /dev/urandom > pkg/data.bin

signed_installer archive-signed.exe "Code Signing Test"
openssl req -x509 -newkey rsa:2048 -nodes -keyout cs.key -out cs.crt -days 2 \
    -subj "/CN=Zobrix throwaway code signing" -addext "extendedKeyUsage=codeSigning" \
    >/dev/null 2>&1 || { echo "FAIL: openssl req"; exit 1; }
osslsigncode sign -certs cs.crt -key cs.key -n "Zobrix test" -in archive-signed.exe \
    -out both.exe >ossl.txt 2>&1 || { cat ossl.txt; exit 1; }

failures=0
report() {  # ok? name
    if [ "$1" = 0 ]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi
}
authenticode_ok() { osslsigncode verify -CAfile cs.crt -in "$1" >/dev/null 2>&1; }
archive_ok() { "$zobrix" t "$1" >/dev/null 2>&1; }
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 wine "$1" </dev/null >/dev/null 2>&1
}

authenticode_ok both.exe; report $? "osslsigncode verifies the double-signed installer"
"$zobrix" t both.exe >t.txt 2>&1 && grep -q "Signed by Code Signing Test" t.txt
report $? "zobrix t verifies its archive signature"
run both.exe; report $? "the Win32 stub runs it"

# Where the certificate table starts (the header's data directory entry 4).
table=$(python3 - both.exe <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
pe = struct.unpack_from('<I', data, 0x3C)[0]
optional = pe + 24
magic = struct.unpack_from('<H', data, optional)[0]
entry = optional + (96 if magic == 0x10B else 112) + 4 * 8
print(struct.unpack_from('<I', data, entry)[0])
PY
)
size=$(wc -c < archive-signed.exe)
[ "$table" -ge "$size" ] && [ "$table" -lt $((size + 8)) ]
report $? "the certificate table follows the archive ($size -> $table)"

# Flips one byte of a copy of both.exe at offset $2.
tampered() {
    cp both.exe "$1"
    python3 -c "import sys; f = open(sys.argv[1], 'r+b'); f.seek(int(sys.argv[2])); b = f.read(1); f.seek(int(sys.argv[2])); f.write(bytes([b[0] ^ 0x20]))" "$1" "$2"
}
payload=$(sed -n 's/.*payload at \([0-9]*\),.*/\1/p' sfx.txt)
archive=$(sed -n 's/.*archive at \([0-9]*\),.*/\1/p' sfx.txt)
for place in "stub:1000" "payload:$((payload + 30))" "archive:$((archive + 2000))" \
    "signature-block:$((size - 7 - 100))" "end-block:$((size - 3))"; do
    name=${place%%:*}
    offset=${place#*:}
    tampered "t-$name.exe" "$offset"
    ! authenticode_ok "t-$name.exe"; report $? "changed $name byte ($offset): osslsigncode refuses"
    ! archive_ok "t-$name.exe"; report $? "changed $name byte ($offset): zobrix t refuses"
done
if [ "$table" -gt "$size" ]; then
    tampered t-padding.exe "$size"
    ! authenticode_ok t-padding.exe; report $? "changed padding byte: osslsigncode refuses"
    ! archive_ok t-padding.exe; report $? "changed padding byte: zobrix t refuses"
fi
run t-stub.exe; [ $? = 8 ]; report $? "changed stub byte: the Win32 stub ends with 8"
run t-archive.exe; [ $? = 8 ]; report $? "changed archive byte: the Win32 stub ends with 8"

cp both.exe appended.exe
printf 'x' >> appended.exe
! archive_ok appended.exe; report $? "a byte after the certificate table: zobrix t refuses"

# The archive-signed installer without Authenticode still verifies and runs.
archive_ok archive-signed.exe; report $? "archive-signed only: zobrix t"
run archive-signed.exe; report $? "archive-signed only: the Win32 stub runs it"
exit $failures
