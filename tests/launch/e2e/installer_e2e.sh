#!/bin/bash
# End-to-end runs of silent installers built with `zobrix sfx`, on the Linux
# stub natively and on the Win32 stub under Wine (no display needed).
#   installer_e2e.sh linux|win32|win32-nt4|win32-win98 CASE
# Environment: ZOBRIX_TOOL, ZOBRIX_STUB_LINUX, ZOBRIX_STUB_WIN32, DEMO_SETUP,
# DEMO_SETUP_EXE, E2E_WORK (scratch root), E2E_WINEPREFIX.
# Exit 0 pass, 1 fail, 77 skipped (stub, setup program or wine missing).
set -u
platform=$1
case_name=$2

fail() { echo "FAIL [$platform/$case_name]: $*" >&2; exit 1; }
skip() { echo "SKIP [$platform/$case_name]: $*" >&2; exit 77; }
now_ms() { date +%s%3N; }

[ -x "${ZOBRIX_TOOL:-}" ] || skip "zobrix tool not built"
work="${E2E_WORK:-/tmp}/$platform-$case_name"
rm -rf "$work"
mkdir -p "$work/payload/data" "$work/records"
printf 'Zobrix demo installer readme.\r\n' > "$work/payload/readme.txt"
printf 'demo data file\r\n' > "$work/payload/data/info.txt"
record="$work/records/record.txt"

case $platform in
linux)
    stub=${ZOBRIX_STUB_LINUX:-}
    setup=${DEMO_SETUP:-}
    ext=""
    [ -x "$stub" ] || skip "Linux stub missing"
    # A debug or sanitizer stub is megabytes long: no archive could start
    # within the first 256 KiB behind it.
    [ "$(stat -c %s "$stub")" -lt 250000 ] || skip "the Linux stub of this tree is too large for an installer"
    [ -x "$setup" ] || skip "demo setup program missing"
    export TMPDIR="$work/tmp"
    mkdir -p "$TMPDIR"
    temp_root="$TMPDIR"
    record_arg="$record"
    ;;
win32*)
    stub=${ZOBRIX_STUB_WIN32:-${E2E_DEFAULT_STUB_WIN32:-}}
    setup=${DEMO_SETUP_EXE:-}
    ext=".exe"
    [ -f "$stub" ] || skip "Win32 stub missing (build the win32 preset)"
    [ -f "$setup" ] || skip "Win32 demo setup program missing"
    command -v wine >/dev/null || skip "wine missing"
    unset DISPLAY WAYLAND_DISPLAY
    wine_prefix="${E2E_WINEPREFIX:-$HOME/.wine}"
    . "$(dirname "$0")/../../../scripts/wine-env"
    [ -f "$WINEPREFIX/system.reg" ] || skip "cannot set up a wine prefix"
    temp_win=$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
    temp_root=$(winepath -u "$temp_win" 2>/dev/null)
    [ -d "$temp_root" ] || skip "cannot find wine's temporary folder ($temp_win)"
    record_arg=$(winepath -w "$record" 2>/dev/null)
    ;;
*) fail "unknown platform" ;;
esac

installer_name="installer$ext"
case $platform in
win32-nt4) installer_name="installer-nt4$ext" ;;
win32-win98) installer_name="installer-win98$ext" ;;
esac
installer="$work/$installer_name"
cp "$setup" "$work/payload/setup$ext"

run_command="setup$ext|--record \"$record_arg\" --sleep 2 --tag main"
wait_program=""
expect_exit=0
extra_args=()
volume_size=327680
case $case_name in
record) ;;
quick) run_command="setup$ext|--record \"$record_arg\" --sleep 0 --tag main" ;;
missing) run_command="nothere$ext|/q"; expect_exit=8 ;;
other-wait)
    cp "$setup" "$work/payload/helper$ext"
    run_command="setup$ext|--record \"$record_arg\" --tag main --spawn helper$ext 3"
    wait_program="helper$ext" ;;
two-instances)
    cp "$setup" "$work/payload/helper$ext"
    run_command="setup$ext|--record \"$record_arg\" --tag main --spawn helper$ext 1 --spawn helper$ext 4"
    wait_program="helper$ext" ;;
damaged) expect_exit=4 ;;
planted) command -v python3 >/dev/null || skip "python3 missing" ;;
acl)
    # The setup program reads back who may use its folder and the one above.
    if [ "$platform" = linux ]; then
        printf '#!/bin/sh\n{ echo "user=$(id -u)"; echo "folder=$(stat -c "%%u %%a" .)"; echo "parent=$(stat -c "%%u %%a" ..)"; } > "$1"\n' \
            > "$work/payload/probe$ext"
    else
        [ -f "${ACL_PROBE_EXE:-}" ] || skip "the Win32 ACL probe is missing (build the win32 preset)"
        cp "$ACL_PROBE_EXE" "$work/payload/probe$ext"
    fi
    run_command="probe$ext|--record \"$record_arg\""
    [ "$platform" = linux ] && run_command="probe$ext|\"$record_arg\"" ;;
volumes)
    # Incompressible data over several files of at most 320 KiB, the stub
    # and the payload counting towards the first.
    head -c 700000 /dev/urandom > "$work/payload/data/noise.bin"
    extra_args=(--volume-size "$volume_size") ;;
pass-exit)
    run_command="setup$ext|--record \"$record_arg\" --sleep 0 --tag main --exit 5"
    extra_args=(--pass-exit-code)
    expect_exit=5 ;;
marked) [ "$platform" = linux ] && skip "no download mark on POSIX" ;;
child)
    # setup ends at once; what it started is waited for and the folder goes.
    cp "$setup" "$work/payload/helper$ext"
    hold=""; [ "$platform" != linux ] && hold=" --spawn-hold data\\info.txt"
    run_command="setup$ext|--record \"$record_arg\" --tag main --spawn helper$ext 12$hold" ;;
locked)
    cp "$setup" "$work/payload/locker$ext"
    [ "$platform" = linux ] && skip "POSIX has no file locks that stop a deletion"
    # The locker outlives the bounded wait for what setup left running (30 s),
    # holding data\info.txt.
    run_command="setup$ext|--record \"$record_arg\" --tag main --spawn locker$ext 36 --spawn-hold data\\info.txt"
    ;;
*) fail "unknown case" ;;
esac

args=(sfx -o "$installer" --stub "$stub" --silent --run-command "$run_command")
# The stub's own refusal of a program that is not there.
[ "$case_name" = missing ] && args+=(--allow-missing-program)
args+=("${extra_args[@]}")
[ -n "$wait_program" ] && args+=(--wait-program "$wait_program")
items=("$work/payload/setup$ext" "$work/payload/readme.txt" "$work/payload/data")
for extra in helper locker probe; do
    [ -f "$work/payload/$extra$ext" ] && items+=("$work/payload/$extra$ext")
done
"$ZOBRIX_TOOL" "${args[@]}" -- "${items[@]}" > "$work/build.log" 2>&1 ||
    fail "zobrix sfx failed: $(cat "$work/build.log")"

if [ "$case_name" = marked ]; then
    # The mark of the web as a browser leaves it (Wine keeps the stream as a
    # file of that name).
    printf '[ZoneTransfer]\r\nZoneId=3\r\n' > "$installer:Zone.Identifier"
fi
if [ "$case_name" = damaged ]; then
    # Flip one byte of the stored readme inside the installer: a CRC error.
    offset=$(grep -abo 'Zobrix demo installer readme' "$installer" | tail -1 | cut -d: -f1)
    [ -n "$offset" ] || fail "cannot find the readme bytes"
    printf 'X' | dd of="$installer" bs=1 seek="$offset" conv=notrunc status=none
fi

if [ "$case_name" = planted ]; then
    # Someone else has filled the shared temporary folder with the names the
    # run would draw if they could be predicted.
    generator=glibc; [ "$platform" = linux ] || generator=msvcrt
    planted_list="$work/planted.txt"
    (cd "$temp_root" && ls) | sort > "$work/before-planting.txt"
    count=$(python3 "$(dirname "$0")/plant_names.py" "$generator" "$temp_root") ||
        fail "cannot plant names"
    (cd "$temp_root" && ls) | sort | comm -13 "$work/before-planting.txt" - > "$planted_list"
    trap '(cd "$temp_root" && xargs -r rm -f < "$planted_list")' EXIT
    echo "  planted $count names"
fi
if [ "$case_name" = volumes ]; then
    base=${installer%.exe}
    [ -f "$base.001" ] && [ -f "$base.002" ] || fail "no volumes $base.001, $base.002: $(ls "$work")"
    for f in "$installer" "$base".0*; do
        [ "$(stat -c %s "$f")" -le "$volume_size" ] || fail "$f is larger than $volume_size bytes"
    done
fi

numbered_before=$(ls "$temp_root" 2>/dev/null | grep -E '^[0-9]+$' | sort)
start=$(now_ms)
case $platform in
linux) "$installer" > "$work/run.log" 2>&1; code=$? ;;
win32-nt4|win32-win98)
    version=${platform#win32-}; [ "$version" = nt4 ] && version=nt40
    wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$installer_name" /v Version /d "$version" /f \
        >/dev/null 2>&1 || fail "cannot set the wine version"
    (cd "$work" && wine "./$installer_name" > "$work/run.log" 2>&1); code=$? ;;
*) (cd "$work" && wine "./$installer_name" > "$work/run.log" 2>&1); code=$? ;;
esac
end=$(now_ms)
elapsed=$((end - start))
echo "[$platform/$case_name] exit $code after ${elapsed} ms"
[ -f "$record" ] && sed 's/^/  record: /' "$record"

[ "$code" -eq "$expect_exit" ] || fail "exit code $code, expected $expect_exit ($(cat "$work/run.log"))"

new_folders() {
    comm -13 <(echo "$numbered_before") <(ls "$temp_root" 2>/dev/null | grep -E '^[0-9]+$' | sort)
}

field() {  # field NAME LINE
    echo "$2" | tr ' ' '\n' | grep "^$1=" | head -1 | cut -d= -f2-
}

case $case_name in
record|quick|child|planted|other-wait|two-instances|locked|marked|volumes|pass-exit)
    main_start=$(grep '^start tag=main ' "$record" | head -1)
    [ -n "$main_start" ] || fail "the setup program did not run"
    cwd=$(echo "$main_start" | sed 's/.* cwd=\(.*\) self=.*/\1/')
    args_seen=$(echo "$main_start" | sed 's/.* args=\(.*\) readme=.*/\1/')
    echo "$main_start" | grep -q 'readme=Zobrix demo installer readme.' || fail "readme not beside the program"
    echo "$main_start" | grep -q 'info=demo data file' || fail "data\\info.txt not extracted"
    case $platform in
    linux) cwd_unix=$cwd ;;
    *) cwd_unix=$(winepath -u "$cwd" 2>/dev/null) ;;
    esac
    cwd_unix=${cwd_unix%/}
    case "$cwd_unix" in
    "$temp_root"/[0-9]*/Temp) ;;
    *) fail "setup ran in $cwd, not in a numbered temporary folder under $temp_root" ;;
    esac
    echo "$args_seen" | grep -q -- '--record|' || fail "parameters not passed: $args_seen"
    zone=$(echo "$main_start" | sed 's/.* zone=//')
    if [ "$case_name" = marked ]; then
        [ "$zone" = "[ZoneTransfer]  ZoneId=3" ] || fail "the setup program carries no download mark: $zone"
        [ ! -e "$(dirname "$cwd_unix")" ] || fail "the numbered folder is still there"
    else
        [ "$zone" = "(missing)" ] || fail "a download mark appeared from nowhere: $zone"
    fi
    ;;
esac

case $case_name in
record)
    main_end=$(grep '^end tag=main ' "$record" | head -1)
    [ -n "$main_end" ] || fail "setup did not finish"
    [ "$(field ms "$main_end")" -le "$end" ] || fail "the installer ended before setup did"
    [ "$elapsed" -ge 2000 ] || fail "the installer did not wait (${elapsed} ms)"
    # Seen running: the wait did not have to end by its bound (10 s after
    # the started process had gone). Counted from setup's end, so a slow
    # Wine start on a loaded machine does not count against it.
    after=$((end - $(field ms "$main_end")))
    [ "$after" -lt 8000 ] || fail "setup was not seen running (the wait ended by its bound, ${after} ms after setup)"
    [ ! -e "$cwd_unix" ] || fail "the temporary folder $cwd_unix is still there"
    [ ! -e "$(dirname "$cwd_unix")" ] || fail "the numbered folder is still there"
    ;;
quick)
    # Once setup has ended and nothing of it runs, the wait is over: no
    # grace period for a program that was perhaps never listed.
    main_end=$(grep '^end tag=main ' "$record" | head -1)
    [ -n "$main_end" ] || fail "setup did not finish"
    after=$((end - $(field ms "$main_end")))
    [ "$after" -lt 6000 ] || fail "the installer ended ${after} ms after setup"
    [ ! -e "$(dirname "$cwd_unix")" ] || fail "the numbered folder is still there"
    ;;
child)
    child_end=$(grep '^end tag=main-child1 ' "$record" | head -1)
    [ -n "$child_end" ] || fail "the program setup started did not finish"
    [ "$(field ms "$child_end")" -le "$end" ] || fail "the installer ended before setup's child did"
    [ "$platform" = linux ] || grep -q '^holding ' "$record" || fail "the child could not hold its file"
    [ ! -e "$(dirname "$cwd_unix")" ] || fail "the numbered folder is still there"
    ;;
other-wait|two-instances)
    last_end=0
    while read -r line; do
        ms=$(field ms "$line"); [ "$ms" -gt "$last_end" ] && last_end=$ms
    done < <(grep '^end tag=main-child' "$record")
    expected_children=1; [ "$case_name" = two-instances ] && expected_children=2
    [ "$(grep -c '^end tag=main-child' "$record")" -eq "$expected_children" ] ||
        fail "expected $expected_children helper runs"
    [ "$last_end" -le "$end" ] || fail "the installer ended before the last helper did"
    [ ! -e "$(dirname "$cwd_unix")" ] || fail "the numbered folder is still there"
    ;;
acl)
    sed 's/^/  probe: /' "$record"
    user=$(tr -d '\r' < "$record" | sed -n 's/^user=//p')
    [ -n "$user" ] || fail "the probe did not run"
    for level in folder parent; do
        seen=$(tr -d '\r' < "$record" | sed -n "s/^$level=//p")
        if [ "$platform" = linux ]; then
            [ "$seen" = "$user 700" ] || fail "the $level is not owner-only: $seen"
        else
            # The user and SYSTEM (and elevated administrators, which Wine
            # does not keep), inherited by everything inside; nothing from
            # the shared TEMP above.
            aces=$(echo "$seen" | sed 's/^D:[A-Z]*//' | sed 's/)(/)\n(/g' |
                grep -vx '(A;OICI;FA;;;BA)' | sort | tr -d '\n')
            expected=$(printf '(A;OICI;FA;;;%s)\n(A;OICI;FA;;;SY)\n' "$user" | sort | tr -d '\n')
            [ "$aces" = "$expected" ] || fail "the $level's ACL is $seen, expected $expected"
        fi
    done
    ;;
planted)
    [ ! -e "$(dirname "$cwd_unix")" ] || fail "the numbered folder is still there"
    touched=$(cd "$temp_root" && xargs -r grep -L -x planted < "$planted_list" 2>&1)
    [ -z "$touched" ] || fail "planted files were touched: $touched"
    ;;
missing|damaged)
    [ ! -s "$record" ] || fail "the program ran"
    [ -z "$(new_folders)" ] || fail "temporary folder left behind: $(new_folders)"
    ;;
locked)
    # Removal stops at the first file that resists (the held file, or the
    # running locker itself): the folder stays, the held file with it.
    grep -q '^holding ' "$record" || fail "the locker could not hold its file"
    [ -e "$cwd_unix/data/info.txt" ] || fail "the held file was removed"
    [ -d "$cwd_unix" ] || fail "the folder went although a file in it was held"
    grep -q '^end tag=main-child1 ' "$record" && fail "the installer waited for the locker to end"
    main_end=$(grep '^end tag=main ' "$record" | head -1)
    waited=$((end - $(field ms "$main_end")))
    [ "$waited" -ge 29000 ] || fail "the installer did not wait for the locker (${waited} ms)"
    echo "  left behind: $(cd "$cwd_unix" && find . -type f | sort | tr '\n' ' ')"
    for _ in $(seq 1 100); do
        grep -q '^end tag=main-child1 ' "$record" && break
        sleep 0.1
    done
    sleep 1
    rm -rf "$(dirname "$cwd_unix")"
    ;;
esac
echo "PASS [$platform/$case_name]"
exit 0
