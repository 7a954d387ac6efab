// The process list inside the platform's performance data (the registry's
// HKEY_PERFORMANCE_DATA block of Windows NT 4), read at the fixed offsets of
// its 32-bit layout with every length checked against the block.
#pragma once

#include <cstdint>

namespace zbx {

// Converts wideChars UTF-16 units to the ANSI code page into out (outSize
// bytes); returns the bytes written, 0 when the conversion fails.
using WideToAnsi = int (*)(const uint16_t* wide, int wideChars, char* out, int outSize);
// Called per process name; a nonzero answer ends the walk.
using ProcessNameVisitor = int (*)(const char* name, void* user);

// Visits the names of the first object's instances (at most 255): the
// converted instance name with ".exe" appended when that fits in 260 bytes,
// "unknown" when the conversion fails. Returns 1 when the block is
// performance data (it starts with "PERF"), 0 otherwise.
int walkPerformanceProcesses(const uint8_t* block, uint32_t length, WideToAnsi convert,
                             ProcessNameVisitor visit, void* user);

}  // namespace zbx
