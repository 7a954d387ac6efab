// The 256-symbol adaptive model of the multimedia blocks (increment 8,
// limit 4,096), decoding exactly as FrequencyModel does with those settings.
// Cumulative counts are kept ready in two levels of sixteen (a group's start,
// a symbol's start inside its group), so a symbol costs one division, two
// scans of sixteen counts and two masked adds of sixteen (vector compares
// and adds where SSE2 is part of the target); the Fenwick tree needs a
// dependent multiply and compare per level and a loop per update.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && defined(__SSE2__) && !defined(ZBX_AUDIO_MODEL_SCALAR)
#define ZBX_AUDIO_MODEL_SSE2 1
#include <emmintrin.h>
#else
#define ZBX_AUDIO_MODEL_SSE2 0
#endif

#include "decoders/range_decoder.h"
#include "engine/engine_link.h"

namespace zbx {

class AudioSymbolModel {
  public:
    static constexpr uint32_t kSymbols = 256;
    static constexpr uint32_t kIncrement = 8;
    static constexpr uint32_t kLimit = 4096;

    void reset();

    // The next symbol; on a count outside the model sets 28080, marks the
    // decoder corrupt and returns 0, consuming nothing (as FrequencyModel).
    template <class Decoder>
    uint32_t decode(Decoder& decoder, EngineLink& engine) {
        const uint32_t total = total_;
        const uint32_t range = divideByTotal(decoder.range(), total);
        decoder.setRange(range);
        const uint32_t offset = decoder.offset();
        if (range == 0 || offset >= total * range) {
            engine.setError(kErrDamaged);
            decoder.markCorrupt();
            return 0;
        }
        const uint32_t count = offset / range;
        uint32_t group, index;
        locate(count, &group, &index);
        const uint32_t symbol = group * 16 + index;
        decoder.consume(groupStart_[group] + symbolStart_[symbol], freq_[symbol]);
        update(group, index);
        return symbol;
    }

    uint32_t total() const { return total_; }
    uint32_t frequency(uint32_t s) const { return freq_[s]; }

  private:
#if defined(__SIZEOF_INT128__)
    // range / total as a multiply by a rounded-up 2^64 / total, exact for
    // every 32-bit range (the total lies in 256..kLimit + kIncrement).
    struct Reciprocals {
        uint64_t of[kLimit + kIncrement + 1];
        constexpr Reciprocals() : of() {
            for (uint32_t d = 2; d <= kLimit + kIncrement; ++d) of[d] = ~uint64_t(0) / d + 1;
        }
    };
    static const Reciprocals kReciprocals;
    static uint32_t divideByTotal(uint32_t range, uint32_t total) {
        return uint32_t((unsigned __int128)kReciprocals.of[total] * range >> 64);
    }
#else
    static uint32_t divideByTotal(uint32_t range, uint32_t total) {
        return range / total;
    }
#endif

    // Every frequency is at least 1, so the starts rise strictly: the starts
    // above the count are the top lanes of a group, and the lowest of their
    // mask bits places the count.
#if ZBX_AUDIO_MODEL_SSE2
    static uint32_t lowestAbove(__m128i above0, __m128i above1) {
        uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(above0, above1)));
        return uint32_t(__builtin_ctz(mask | 0x10000u)) - 1;
    }
    // The group's start for the second search comes out of the registers
    // (the largest start at or below the count, spread to every lane), not
    // from a load that would wait for the group number.
    void locate(uint32_t count, uint32_t* group, uint32_t* index) const {
        const __m128i c = _mm_set1_epi16(int16_t(count));
        const __m128i* g = reinterpret_cast<const __m128i*>(groupStart_);
        const __m128i g0 = _mm_load_si128(g), g1 = _mm_load_si128(g + 1);
        const __m128i above0 = _mm_cmpgt_epi16(g0, c), above1 = _mm_cmpgt_epi16(g1, c);
        *group = lowestAbove(above0, above1);
        __m128i start = _mm_max_epi16(_mm_andnot_si128(above0, g0), _mm_andnot_si128(above1, g1));
        start = _mm_max_epi16(start, _mm_shuffle_epi32(start, 0x4E));
        start = _mm_max_epi16(start, _mm_shuffle_epi32(start, 0xB1));
        start = _mm_max_epi16(start,
                              _mm_or_si128(_mm_slli_epi32(start, 16), _mm_srli_epi32(start, 16)));
        const __m128i inGroup = _mm_sub_epi16(c, start);
        const __m128i* s = reinterpret_cast<const __m128i*>(symbolStart_ + *group * 16);
        *index = lowestAbove(_mm_cmpgt_epi16(_mm_load_si128(s), inGroup),
                             _mm_cmpgt_epi16(_mm_load_si128(s + 1), inGroup));
    }
    static void addAbove(uint16_t* starts, uint32_t index) {
        const __m128i i = _mm_set1_epi16(int16_t(index));
        const __m128i step = _mm_set1_epi16(int16_t(kIncrement));
        __m128i* p = reinterpret_cast<__m128i*>(starts);
        const __m128i low = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        const __m128i high = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
        _mm_store_si128(
            p, _mm_add_epi16(_mm_load_si128(p), _mm_and_si128(_mm_cmpgt_epi16(low, i), step)));
        _mm_store_si128(p + 1, _mm_add_epi16(_mm_load_si128(p + 1),
                                             _mm_and_si128(_mm_cmpgt_epi16(high, i), step)));
    }
#else
    // Branch-free binary search over sixteen starts.
    static uint32_t lastAtOrBelow(const uint16_t* starts, uint32_t count) {
        uint32_t base = 0;
        for (uint32_t half = 8; half >= 1; half >>= 1)
            base += starts[base + half] <= count ? half : 0;
        return base;
    }
    void locate(uint32_t count, uint32_t* group, uint32_t* index) const {
        *group = lastAtOrBelow(groupStart_, count);
        *index = lastAtOrBelow(symbolStart_ + *group * 16, count - groupStart_[*group]);
    }
    static void addAbove(uint16_t* starts, uint32_t index) {
        for (uint32_t j = index + 1; j < 16; ++j) starts[j] = uint16_t(starts[j] + kIncrement);
    }
#endif

    void update(uint32_t group, uint32_t index) {
        freq_[group * 16 + index] = uint16_t(freq_[group * 16 + index] + kIncrement);
        addAbove(symbolStart_ + group * 16, index);
        addAbove(groupStart_, group);
        total_ += kIncrement;
        if (total_ > kLimit) halve();
    }

    void halve();
    void rebuild();

    // The total never exceeds kLimit + kIncrement, so 16 bits hold every count.
    alignas(32) uint16_t groupStart_[16];
    alignas(32) uint16_t symbolStart_[kSymbols];
    alignas(32) uint16_t freq_[kSymbols];
    uint32_t total_ = 0;
};

// Starts the block's range decoder on `bits` and decodes `length` bytes (a
// multiple of `channels`, 1 to 4), byte i with model i mod channels. false
// on damaged data, with the engine's error set.
bool decodeMultimediaSymbols(AudioSymbolModel* models, uint32_t channels, BitInput& bits,
                             EngineLink& engine, uint8_t* out, uint32_t length);

}  // namespace zbx
