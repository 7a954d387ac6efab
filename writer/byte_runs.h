// Byte comparisons and bit widths shared by the match finders, parsers and
// block writers.
#pragma once

#include <cstdint>
#include <cstring>

namespace zbx {

// How far a and b agree, from `from` (known equal before it) up to limit;
// eight bytes per step.
inline uint32_t extendMatch(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
    uint32_t n = from;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) / 8);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

inline uint32_t commonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    return extendMatch(a, b, 0, limit);
}

// The index of the highest set bit (0 for 0 and 1).
inline uint32_t log2Floor(uint32_t v) {
    return 31 - static_cast<uint32_t>(__builtin_clz(v | 1));
}

}  // namespace zbx
