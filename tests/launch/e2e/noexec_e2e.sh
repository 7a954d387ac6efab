#!/bin/bash
# The Linux installer with the usual bases of its temporary folder on
# filesystems mounted noexec: each run must pass over them in the documented
# order ($TMPDIR, /tmp, /var/tmp, /dev/shm, $HOME/.cache, the installer's
# folder), start setup from the first base that allows it, in owner-only
# folders, and remove them. The mounts live in a private mount namespace.
# Environment: ZOBRIX_TOOL, ZOBRIX_STUB_LINUX, E2E_WORK.
# Exit 0 pass, 1 fail, 77 skipped (no stub, or mounts are impossible here).
set -u
fail() { echo "FAIL [noexec]: $*" >&2; exit 1; }
skip() { echo "SKIP [noexec]: $*" >&2; exit 77; }

[ -x "${ZOBRIX_TOOL:-}" ] || skip "zobrix tool not built"
[ -x "${ZOBRIX_STUB_LINUX:-}" ] || skip "Linux stub missing"
[ "$(stat -c %s "$ZOBRIX_STUB_LINUX")" -lt 250000 ] || skip "the Linux stub of this tree is too large for an installer"
command -v unshare >/dev/null || skip "unshare missing"
unshare -m --propagation private mount -t tmpfs -o noexec tmpfs /mnt 2>/dev/null ||
    skip "cannot mount in a private mount namespace (not root, or not allowed here)"

work="${E2E_WORK:-$PWD}/noexec"
case "$work" in
/tmp/* | /var/tmp/* | /dev/shm/*) skip "the work folder $work lies under a base that the runs mount over" ;;
esac
rm -rf "$work"
mkdir -p "$work/payload" "$work/inst" "$work/home/.cache" "$work/tmpdir"
chmod 700 "$work/home" "$work/home/.cache"
# setup records where it runs and the modes of its folder and the one above.
printf '#!/bin/sh\n{ echo "cwd=$(pwd)"; echo "modes=$(stat -c %%a . .. | tr "\\n" " ")"; } > "$1"\n' \
    > "$work/payload/setup.sh"
record="$work/record.txt"
installer="$work/inst/installer"
"$ZOBRIX_TOOL" sfx -o "$installer" --stub "$ZOBRIX_STUB_LINUX" --silent \
    --run-command "setup.sh|\"$record\"" -- "$work/payload/setup.sh" > "$work/build.log" 2>&1 ||
    fail "zobrix sfx failed: $(cat "$work/build.log")"

bases=("$work/tmpdir" /tmp /var/tmp /dev/shm "$work/home/.cache" "$work/inst")
status=0
for count in 1 2 3 4 5; do
    rm -f "$record"
    # The first `count` bases become noexec for this run only.
    TMPDIR="$work/tmpdir" HOME="$work/home" unshare -m --propagation private bash -c '
        count=$1; installer=$2; shift 2
        for ((i = 0; i < count; i++)); do
            mount -t tmpfs -o noexec,mode=1777 tmpfs "$1" || exit 99
            shift
        done
        exec "$installer"' _ "$count" "$installer" "${bases[@]}" > "$work/run.log" 2>&1
    code=$?
    want=${bases[$count]}
    cwd=$(sed -n 's/^cwd=//p' "$record" 2>/dev/null)
    modes=$(sed -n 's/^modes=//p' "$record" 2>/dev/null)
    echo "[$count noexec] exit $code, setup ran in ${cwd:-(nowhere)} (modes $modes)"
    problem=""
    if [ "$code" -ne 0 ]; then
        problem="exit code $code: $(cat "$work/run.log")"
    else
        case "$cwd" in
        "$want"/[0-9]*/Temp) ;;
        *) problem="setup should have run under $want" ;;
        esac
        [ "$modes" = "700 700 " ] || problem="the folders are not owner-only ($modes)"
        # The base taken is never one of the mounts: it outlives the run.
        [ ! -e "$(dirname "$cwd")" ] || problem="the folder was left behind"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL [noexec/$count]: $problem" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "PASS [noexec]"
exit $status
