# Sourced (POSIX sh) by the tests that build installers from a Win32 stub and
# run them under Wine. Before sourcing, set `here` (the test's folder),
# `needs` (the commands the test calls) and, for a Wine prefix of the
# project's own, wine_env=1. The test's arguments are <zobrix> <stub.exe>.
# Leaves zobrix, stub and source_dir set and the shell in a scratch folder
# (removed on exit) holding pkg/setup.exe, a Win32 program that exits 0.
# Exits 77 when a command or the stub is missing.
zobrix=$1
stub=$2
[ -n "${ZOBRIX_WIN32_DIR:-}" ] && stub=$ZOBRIX_WIN32_DIR/shell/zobrix-sfx.exe
source_dir=$(cd "$here/../.." && pwd)
for need in $needs; do
    if ! command -v $need >/dev/null 2>&1; then echo "SKIP: $need missing"; exit 77; fi
done
if [ ! -f "$stub" ]; then echo "SKIP: $stub not built"; exit 77; fi
[ "${wine_env:-0}" = 1 ] && . "$source_dir/scripts/wine-env"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir pkg
echo 'int main(void) { return 0; }' > setup.c
i686-w64-mingw32-gcc -O2 setup.c -o pkg/setup.exe || exit 1

# A silent installer of pkg/ that runs setup.exe, signed by a new key that
# the stock test root certifies under the given name.
signed_installer() {  # output signer-name
    "$zobrix" keygen signer >/dev/null || exit 1
    "$zobrix" certify --root "$source_dir/tests/crypto/fixtures/root.key" --signer signer.pub \
        --name "$2" -o signer.cert >/dev/null || exit 1
    "$zobrix" sfx -o "$1" --stub "$stub" --languages-dir "$source_dir/languages" \
        --run-command setup.exe --silent --sign signer.key --certificate signer.cert pkg/ \
        >sfx.txt 2>&1 || { cat sfx.txt; exit 1; }
}
