// Sixteen rising 16-bit cumulative starts of an audio model: which one a
// count falls under, and the update after a symbol. SSE2 where it is part of
// the target (x86-64); a branch-free binary search elsewhere.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && defined(__SSE2__) && !defined(ZBX_AUDIO_MODEL_SCALAR)
#define ZBX_AUDIO_MODEL_SSE2 1
#include <emmintrin.h>
#else
#define ZBX_AUDIO_MODEL_SSE2 0
#endif

namespace zbx {

#if ZBX_AUDIO_MODEL_SSE2
// The starts above the count are the top lanes (every frequency is at least
// 1, so the starts rise strictly); the lowest of their mask bits places it.
inline uint32_t lowestAbove16(__m128i above0, __m128i above1) {
    uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(above0, above1)));
    return uint32_t(__builtin_ctz(mask | 0x10000u)) - 1;
}

// The last of starts[0..15] (starts[0] = 0, all below 32,768) at or below count.
inline uint32_t lastAtOrBelow16(const uint16_t* starts, uint32_t count) {
    const __m128i c = _mm_set1_epi16(int16_t(count));
    const __m128i* p = reinterpret_cast<const __m128i*>(starts);
    return lowestAbove16(_mm_cmpgt_epi16(_mm_loadu_si128(p), c),
                         _mm_cmpgt_epi16(_mm_loadu_si128(p + 1), c));
}

// starts[j] += step for the j above index.
inline void addAbove16(uint16_t* starts, uint32_t index, uint32_t step) {
    const __m128i i = _mm_set1_epi16(int16_t(index));
    const __m128i add = _mm_set1_epi16(int16_t(step));
    __m128i* p = reinterpret_cast<__m128i*>(starts);
    const __m128i low = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i high = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
    _mm_storeu_si128(
        p, _mm_add_epi16(_mm_loadu_si128(p), _mm_and_si128(_mm_cmpgt_epi16(low, i), add)));
    _mm_storeu_si128(
        p + 1, _mm_add_epi16(_mm_loadu_si128(p + 1), _mm_and_si128(_mm_cmpgt_epi16(high, i), add)));
}
#else
inline uint32_t lastAtOrBelow16(const uint16_t* starts, uint32_t count) {
    uint32_t base = 0;
    for (uint32_t half = 8; half >= 1; half >>= 1) base += starts[base + half] <= count ? half : 0;
    return base;
}

inline void addAbove16(uint16_t* starts, uint32_t index, uint32_t step) {
    for (uint32_t j = index + 1; j < 16; ++j) starts[j] = uint16_t(starts[j] + step);
}
#endif

}  // namespace zbx
