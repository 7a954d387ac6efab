#!/bin/sh
# A stub, stripped, must leave room for the payload and the archive's start
# in the first 256 KiB. size_budget.sh STUB BUDGET. Exit 77 = not built.
stub=$1
budget=$2
if [ ! -f "$stub" ]; then
    echo "SKIP: $stub not built"
    exit 77
fi
size=$(wc -c <"$stub")
echo "$stub: $size bytes (budget $budget)"
[ "$size" -le "$budget" ]
