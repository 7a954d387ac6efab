// Sample inputs with the shapes that exercise the parser differently.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zbx::test {

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Words with a skewed frequency, lines and punctuation: like prose or code.
inline std::vector<uint8_t> textLike(size_t n, uint32_t seed) {
    static const char* words[] = {"the",     "archive", "window", "of",     "range",    "coder",
                                  "and",     "a",       "match",  "length", "distance", "model",
                                  "literal", "to",      "in",     "state",  "return",   "if",
                                  "for",     "while",   "struct", "value",  "byte",     "entry"};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        uint32_t r = rng() % 1000;
        uint32_t w = r < 500 ? r % 6 : r < 850 ? 6 + r % 8 : 14 + r % 10;
        for (const char* p = words[w]; *p && v.size() < n; ++p) v.push_back(uint8_t(*p));
        if (v.size() < n) v.push_back(rng() % 11 == 0 ? '\n' : ' ');
    }
    return v;
}

// Fixed-size records with counters and repeated fields: like tables or code.
inline std::vector<uint8_t> recordLike(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    uint32_t counter = 0;
    while (v.size() < n) {
        uint8_t rec[24] = {0xE8, 0, 0, 0, 0, 0x55, 0x8B, 0xEC};
        counter += 1 + rng() % 3;
        for (int i = 0; i < 4; ++i) rec[1 + i] = uint8_t(counter >> (8 * i));
        for (int i = 8; i < 24; ++i) rec[i] = rng() % 4 == 0 ? uint8_t(rng()) : uint8_t(i * 7);
        for (uint8_t b : rec)
            if (v.size() < n) v.push_back(b);
    }
    return v;
}

}  // namespace zbx::test
