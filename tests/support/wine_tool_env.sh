# Sourced (bash) by the tests that run the Win32 build of the tool under
# Wine. Before sourcing, set prefix_name (the Wine prefix used when the test
# runs outside ctest) and
# work_name (the scratch folder's name). Leaves exe (the Win32 tool), tool
# (the native one) and work (removed on exit) set; exits 77 when Wine or a
# build tree is missing.
win32=${ZOBRIX_WIN32_DIR:-build/win32}
native=${ZOBRIX_BINARY_DIR:-build/native}
exe=$(cd "$win32" 2>/dev/null && pwd)/tools/zobrix.exe
tool=$(cd "$native" 2>/dev/null && pwd)/tools/zobrix
if ! command -v wine >/dev/null || [ ! -f "$exe" ] || [ ! -x "$tool" ]; then
  echo "skipped: wine, $exe or $tool is missing"
  exit 77
fi
# The shared test prefix when ctest gives one (its server is held up for the
# run), else one of the test's own.
wine_prefix=${ZOBRIX_WINEPREFIX:-${ZOBRIX_BINARY_DIR:-$PWD/build/native}/$prefix_name}
wine_prefix=$(mkdir -p "$wine_prefix" && cd "$wine_prefix" && pwd)
. "$(dirname "$0")/../../scripts/wine-env"
work=$(mktemp -d "${TMPDIR:-/tmp}/$work_name.XXXXXX")
trap 'rm -rf "$work"' EXIT
