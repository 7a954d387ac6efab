#!/bin/sh
# The stripped Win32 stub must stay within 196,608 bytes so that stub,
# payload and archive start fit the first 256 KiB. Exit 77 = not built.
stub=$1
[ -n "${ZOBRIX_WIN32_DIR:-}" ] && stub=$ZOBRIX_WIN32_DIR/shell/zobrix-sfx.exe
if [ ! -f "$stub" ]; then
    echo "SKIP: $stub not built"
    exit 77
fi
size=$(wc -c <"$stub")
echo "$stub: $size bytes (budget 196608)"
[ "$size" -le 196608 ]
