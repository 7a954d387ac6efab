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

mkdir "$work/package"
printf 'hello\r\n' > "$work/package/readme.txt"
printf '#!/bin/sh\n' > "$work/package/setup.sh"
printf 'MZ' > "$work/package/setup.exe"
pkg=$work/package/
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
    --run-command "setup.sh|--from-option" "$pkg" >/dev/null || fail "build with config"
[ "$(field "$work/a" 13)" = "setup.sh|--from-option" ] || fail "the option did not override the config"
[ "$(field "$work/a" 11)" = 1 ] || fail "silent from the config"
[ "$(field "$work/a" 7)" = "About from the config" ] || fail "aboutText from the config"
[ "$(field "$work/a" 14)" = "setup.sh" ] || fail "waitProgram default"
"$tool" sfx -o "$work/b" --stub "$stub" --language en --set spare4=9 --message-text 'a\nb' \
    --no-silent "$pkg" >/dev/null || fail "build with options"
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
expect_refusal "at most 255" --about-text "$(head -c 256 /dev/zero | tr '\0' a)" "$pkg"
expect_refusal "inside the archive" --run-command '..\evil.exe' "$pkg"
expect_refusal "unknown setting" --set colour=red "$pkg"
printf '[data]\r\n0=Ok\r\n' > "$work/bad-language.txt"
expect_refusal "description" --language "$work/bad-language.txt" "$pkg"
expect_refusal "-o OUTPUT" --silent
head -c 262144 /dev/zero > "$work/big-stub"
out=$("$tool" sfx -o "$work/r" --stub "$work/big-stub" "$pkg" 2>&1) &&
    fail "a stub past 256 KiB was accepted"
echo "$out" | grep -q "256 KiB" || fail "no clear message for the 256 KiB window: $out"

# Installers that would only fail when they run.
expect_refusal "runCommand 'nothere.exe' is not a file of the archive" --run-command nothere.exe "$pkg"
expect_refusal "waitProgram 'helper.exe' is not a file of the archive" --wait-program helper.exe "$pkg"
expect_refusal "runCommand 'SETUP.EXE' is not a file" --run-command SETUP.EXE "$pkg"
expect_refusal "splits off only in mode 2" --mode 0 --run-command 'setup.exe|/q' "$pkg"
expect_refusal "mode 1 is outside its range" --mode 1 "$pkg"
expect_refusal "mode 7 is outside its range" --mode 7 "$pkg"
expect_refusal "silent is set but the archive needs a password" --silent -p secret "$pkg"
expect_refusal "unknown language 'fr'; the languages are de, en" --language fr "$pkg"
printf '[sfx]\nsilent = 1\n[sfxx]\nmode = 2\n' > "$work/section.ini"
expect_refusal "section.ini:3: unknown section \[sfxx\]" --config "$work/section.ini" "$pkg"
printf '[sfx]\nrunCommand = setup.exe\nrun-command = setup.sh\n' > "$work/twice.ini"
expect_refusal "twice.ini:3: run-command is given twice (first on line 2)" --config "$work/twice.ini" "$pkg"
# A silent installer of an archive with an encrypted directory, given as is.
"$tool" create "$work/locked.zbr" "$pkg" --header-password dir >/dev/null || fail "create locked"
expect_refusal "needs a password" --silent "$work/locked.zbr"

# What is fine: a Win32 stub finds names without regard to case, a language
# name in any case, a wait program that setup itself makes (when allowed),
# and mode 0 without parameters.
{ printf 'MZ'; head -c 40000 /dev/zero | tr '\0' S; } > "$work/win32-stub"
"$tool" sfx -o "$work/c" --stub "$work/win32-stub" --run-command 'SETUP.EXE|/q' \
    --language DE "$pkg" >/dev/null || fail "SETUP.EXE with a Win32 stub"
[ "$(field "$work/c" 0)" = "0=Deutsch" ] || fail "--language DE"
"$tool" sfx -o "$work/d" --stub "$stub" --wait-program made-by-setup --allow-missing-program \
    "$pkg" >/dev/null || fail "--allow-missing-program"
"$tool" sfx -o "$work/e" --stub "$stub" --mode 0 --run-command setup.exe "$pkg" >/dev/null ||
    fail "mode 0 without parameters"
"$tool" sfx -o "$work/f" --stub "$stub" --set spare4=6 --pass-exit-code "$pkg" >/dev/null ||
    fail "--pass-exit-code"
[ "$(field "$work/f" 16)" = 7 ] || fail "--pass-exit-code sets bit 0 of spare4 only"
printf '[sfx]\npassExitCode = yes\n' > "$work/pass.ini"
"$tool" sfx -o "$work/g" --stub "$stub" --config "$work/pass.ini" "$pkg" >/dev/null ||
    fail "passExitCode in the config"
[ "$(field "$work/g" 16)" = 1 ] || fail "passExitCode = yes"
echo PASS
