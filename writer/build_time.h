// The time a build step records: SOURCE_DATE_EPOCH when it is set (so that
// the same inputs give the same bytes), else the clock.
#pragma once

#include <cstdlib>
#include <ctime>

namespace zbx {

inline std::time_t buildTime() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (text && *text >= '0' && *text <= '9') {
        char* end = nullptr;
        long long seconds = std::strtoll(text, &end, 10);
        if (*end == 0 && seconds >= 0) return std::time_t(seconds);
    }
    return std::time(nullptr);
}

}  // namespace zbx
