// The 256-symbol adaptive model of the multimedia blocks (increment 8,
// limit 4,096), decoding exactly as FrequencyModel does with those settings.
// Cumulative counts are kept ready in two levels of sixteen (a group's start,
// a symbol's start inside its group), so a symbol costs one division, two
// scans of sixteen counts and two masked adds of sixteen (vector compares
// and adds where SSE2 is part of the target); the Fenwick tree needs a
// dependent multiply and compare per level and a loop per update.
#pragma once

#include <cstdint>

#include "decoders/audio_model_division.h"
#include "decoders/audio_model_lanes.h"
#include "decoders/range_decoder.h"
#include "common/engine_link.h"

namespace zbx {

class AudioSymbolModel {
  public:
    static constexpr uint32_t kSymbols = 256;
    static constexpr uint32_t kIncrement = 8;
    static constexpr uint32_t kLimit = 4096;
    static_assert(kLimit + kIncrement <= kAudioModelMaxTotal);

    void reset();

    // The next symbol; on a count outside the model sets 28080, marks the
    // decoder corrupt and returns 0, consuming nothing (as FrequencyModel).
    template <class Decoder>
    uint32_t decode(Decoder& decoder, EngineLink& engine) {
        const uint32_t total = total_;
        const uint32_t range = divideByModelTotal(decoder.range(), total);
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
#if ZBX_AUDIO_MODEL_SSE2
    // The group's start for the second search comes out of the registers
    // (the largest start at or below the count, spread to every lane), not
    // from a load that would wait for the group number.
    void locate(uint32_t count, uint32_t* group, uint32_t* index) const {
        const __m128i c = _mm_set1_epi16(int16_t(count));
        const __m128i* g = reinterpret_cast<const __m128i*>(groupStart_);
        const __m128i g0 = _mm_loadu_si128(g), g1 = _mm_loadu_si128(g + 1);
        const __m128i above0 = _mm_cmpgt_epi16(g0, c), above1 = _mm_cmpgt_epi16(g1, c);
        *group = lowestAbove16(above0, above1);
        __m128i start = _mm_max_epi16(_mm_andnot_si128(above0, g0), _mm_andnot_si128(above1, g1));
        start = _mm_max_epi16(start, _mm_shuffle_epi32(start, 0x4E));
        start = _mm_max_epi16(start, _mm_shuffle_epi32(start, 0xB1));
        start = _mm_max_epi16(start,
                              _mm_or_si128(_mm_slli_epi32(start, 16), _mm_srli_epi32(start, 16)));
        const __m128i inGroup = _mm_sub_epi16(c, start);
        const __m128i* s = reinterpret_cast<const __m128i*>(symbolStart_ + *group * 16);
        *index = lowestAbove16(_mm_cmpgt_epi16(_mm_loadu_si128(s), inGroup),
                               _mm_cmpgt_epi16(_mm_loadu_si128(s + 1), inGroup));
    }
#else
    void locate(uint32_t count, uint32_t* group, uint32_t* index) const {
        *group = lastAtOrBelow16(groupStart_, count);
        *index = lastAtOrBelow16(symbolStart_ + *group * 16, count - groupStart_[*group]);
    }
#endif

    void update(uint32_t group, uint32_t index) {
        freq_[group * 16 + index] = uint16_t(freq_[group * 16 + index] + kIncrement);
        addAbove16(symbolStart_ + group * 16, index, kIncrement);
        addAbove16(groupStart_, group, kIncrement);
        total_ += kIncrement;
        if (total_ > kLimit) halve();
    }

    void halve();
    void rebuild();

    // The total never exceeds kLimit + kIncrement, so 16 bits hold every count.
    // No over-alignment: it would take the decoders to aligned allocation.
    uint16_t groupStart_[16];
    uint16_t symbolStart_[kSymbols];
    uint16_t freq_[kSymbols];
    uint32_t total_ = 0;
};

// Starts the block's range decoder on `bits` and decodes `length` bytes (a
// multiple of `channels`, 1 to 4), byte i with model i mod channels. false
// on damaged data, with the engine's error set.
bool decodeMultimediaSymbols(AudioSymbolModel* models, uint32_t channels, BitInput& bits,
                             EngineLink& engine, uint8_t* out, uint32_t length);

}  // namespace zbx
