#!/bin/bash
# `zobrix sfx` at the command line: settings from the config file and from
# options (options win), the language choice, and clear refusals.
#   sfx_command.sh ZOBRIX
set -u
tool=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zobrix-sfx-command.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Nothing is run here: a small stand-in stub keeps the archive inside the
# 256 KiB window whatever the build type.
stub=$work/stub
head -c 40000 /dev/zero | tr '\0' S > "$stub"
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'hello\r\n' > "$work/readme.txt"
cat > "$work/setup.ini" <<'INI'
[sfx]
runCommand = install.sh|--from-config
silent = yes
aboutText = About from the config
language = de
INI

# Reads the text field NUMBER (1-based, of the 17) from an installer.
field() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = data.index(b'ZB5SFX' + struct.pack('<II', 110798, 5), 50000)
size = struct.unpack_from('<I', data, at + 14)[0]
language = data[at + 18:at + 18 + size]
at += 18 + size
texts = {4, 5, 7, 8, 9, 12, 13, 14, 15}
for number in range(1, 18):
    value = struct.unpack_from('<I', data, at)[0]
    at += 4
    if number in texts:
        text = data[at:at + value].decode('cp1252')
        at += value
    else:
        text = str(value)
    if number == int(sys.argv[2]):
        print(text)
    if int(sys.argv[2]) == 0 and number == 1:
        print(language.decode('cp1252').split('\r\n')[1])
PY
}

"$tool" sfx -o "$work/a" --stub "$stub" --config "$work/setup.ini" \
    --run-command "setup.sh|--from-option" "$work/readme.txt" >/dev/null || fail "build with config"
[ "$(field "$work/a" 13)" = "setup.sh|--from-option" ] || fail "the option did not override the config"
[ "$(field "$work/a" 11)" = 1 ] || fail "silent from the config"
[ "$(field "$work/a" 7)" = "About from the config" ] || fail "aboutText from the config"
[ "$(field "$work/a" 14)" = "setup.sh" ] || fail "waitProgram default"
"$tool" sfx -o "$work/b" --stub "$stub" --language en --set spare4=9 --message-text 'a\nb' \
    --no-silent "$work/readme.txt" >/dev/null || fail "build with options"
[ "$(field "$work/b" 16)" = 9 ] || fail "--set spare4"
[ "$(field "$work/b" 11)" = 0 ] || fail "--no-silent"
[ "$(field "$work/b" 5 | od -c | head -1 | tr -s ' ')" = "0000000 a \r \n b \n" ] || fail "escapes in the message text"

expect_refusal() {  # expect_refusal FRAGMENT ARGS...
    local fragment=$1; shift
    local out
    out=$("$tool" sfx -o "$work/r" --stub "$stub" "$@" 2>&1) && fail "accepted: $*"
    echo "$out" | grep -q -- "$fragment" || fail "refusal of '$*' does not say '$fragment': $out"
    [ ! -e "$work/r" ] || fail "output written although refused: $*"
}
expect_refusal "at most 255" --about-text "$(head -c 256 /dev/zero | tr '\0' a)" "$work/readme.txt"
expect_refusal "inside the archive" --run-command '..\evil.exe' "$work/readme.txt"
expect_refusal "unknown setting" --set colour=red "$work/readme.txt"
printf '[data]\r\n0=Ok\r\n' > "$work/bad-language.txt"
expect_refusal "description" --language "$work/bad-language.txt" "$work/readme.txt"
expect_refusal "-o OUTPUT" --silent
head -c 262144 /dev/zero > "$work/big-stub"
out=$("$tool" sfx -o "$work/r" --stub "$work/big-stub" "$work/readme.txt" 2>&1) &&
    fail "a stub past 256 KiB was accepted"
echo "$out" | grep -q "256 KiB" || fail "no clear message for the 256 KiB window: $out"
echo PASS
