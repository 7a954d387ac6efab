#!/usr/bin/env bash
# The Win32 console build of the zobrix tool under Wine: create, test, list
# and extract with every general method, solid and encrypted, and archives
# crossing between the Linux and the Win32 build in both directions.
# Exit 77 when Wine or the Win32 tree is missing.
set -u
prefix_name=wine-tool-prefix
work_name=zobrix-w32tool
. "$(dirname "$0")/../support/wine_tool_env.sh"
mkdir -p "$work/src/sub/deeper"
head -c 200000 /dev/urandom > "$work/src/random.bin"
seq 1 40000 > "$work/src/sub/numbers.txt"
printf 'x86-ish \xe8\x00\x00\x00\x00 bytes\n' > "$work/src/sub/deeper/code.bin"
: > "$work/src/empty.txt"
cd "$work"

passed=0
failed=0
check() {  # check NAME COMMAND...
  local name=$1; shift
  if "$@" > "$work/last.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED $name"
    sed 's/^/    /' "$work/last.log" | tail -20
  fi
}
w() { wine "$exe" "$@"; }
same() { diff -r src "$1"; }

round_trip() {  # round_trip NAME CREATE-OPTIONS...
  local name=$1; shift
  rm -rf "out-$name"
  check "$name: create" w create "$name.zbx" src/ "$@"
  check "$name: test" w test "$name.zbx" "${pass[@]}"
  check "$name: list --json" sh -c "wine '$exe' list '$name.zbx' --json ${pass[*]} | grep -q '\"fileCount\":4'"
  check "$name: extract" w extract "$name.zbx" -o "out-$name" "${pass[@]}"
  check "$name: same bytes" same "out-$name"
}

pass=()
for m in 0 1 2 3 4 6 7; do round_trip "m$m" -m "$m"; done
round_trip solid -m 7 --solid
pass=(-p secret)
round_trip aes256 -m 4 -p secret --encryption aes256
pass=(-p secret --header-password dir)
round_trip headers -m 6 -p secret --header-password dir

# Archives cross between the builds in both directions.
pass=()
check "linux -> win32: create" "$tool" create linux.zbx src/ -m 7
check "linux -> win32: extract" w extract linux.zbx -o out-linux
check "linux -> win32: same" same out-linux
check "win32 -> linux: create" w create win.zbx src/ -m 4
check "win32 -> linux: extract" "$tool" extract win.zbx -o out-win
check "win32 -> linux: same" same out-win

# A failed system call names the file and the system's reason (GetLastError).
check "missing archive: file and reason" sh -c "wine '$exe' test none.zbx 2>err.txt
  [ \$? -eq 5 ] && grep -q 'cannot open none.zbx: [A-Za-z]' err.txt"
check "missing input: file and reason" sh -c "wine '$exe' create n.zbx src/ none.txt 2>err.txt
  [ \$? -eq 5 ] && grep -q 'cannot read none.txt: [A-Za-z]' err.txt && [ ! -e n.zbx ]"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
