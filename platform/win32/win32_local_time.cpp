/*
 * Converts 64-bit file times between UTC and local time through KERNEL32. Each value is split into
 * the two halves of a FILETIME, converted by Windows and joined again. If Windows refuses a value,
 * it comes back unchanged, with no sign of the failure.
 */
#include <windows.h>

#include "platform/platform_local_time.h"

namespace zbx {
namespace {

FILETIME toFileTime(uint64_t value) {
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(value);
    t.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return t;
}

uint64_t fromFileTime(const FILETIME& t) {
    return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

}  // namespace

uint64_t platformUtcToLocalFileTime(uint64_t utc) {
    FILETIME in = toFileTime(utc), out;
    if (!FileTimeToLocalFileTime(&in, &out)) return utc;
    return fromFileTime(out);
}

uint64_t platformLocalToUtcFileTime(uint64_t local) {
    FILETIME in = toFileTime(local), out;
    if (!LocalFileTimeToFileTime(&in, &out)) return local;
    return fromFileTime(out);
}

}  // namespace zbx
