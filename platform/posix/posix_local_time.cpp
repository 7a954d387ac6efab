#include <time.h>

#include "platform/platform_local_time.h"

namespace zbx {
namespace {

constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr int64_t kEpochDifference = 11644473600ll;  // 1601 -> 1970 in seconds

// Offset of local time from UTC at the given moment (seconds since 1970, UTC).
long offsetAt(time_t moment) {
    struct tm local;
    if (!localtime_r(&moment, &local)) return 0;
    return local.tm_gmtoff;
}

}  // namespace

uint64_t platformUtcToLocalFileTime(uint64_t utc) {
    time_t moment =
        static_cast<time_t>(static_cast<int64_t>(utc / kTicksPerSecond) - kEpochDifference);
    return utc +
           static_cast<uint64_t>(static_cast<int64_t>(offsetAt(moment)) * int64_t(kTicksPerSecond));
}

uint64_t platformLocalToUtcFileTime(uint64_t local) {
    time_t guess =
        static_cast<time_t>(static_cast<int64_t>(local / kTicksPerSecond) - kEpochDifference);
    long offset = offsetAt(guess);
    // A second look at the corrected moment settles offsets that change near it.
    offset = offsetAt(guess - offset);
    return local - static_cast<uint64_t>(static_cast<int64_t>(offset) * int64_t(kTicksPerSecond));
}

}  // namespace zbx
