// The byte model of 8-bit method-5 audio (a high-nibble model and sixteen
// low-nibble models of 16 symbols, increment 4, limit 2,048), decoding
// exactly as ByteModel does with those settings. A nibble model is its
// seventeen cumulative starts in 34 bytes, searched with one vector compare;
// no tree, no allocation of its own.
#pragma once

#include <cstdint>

#include "decoders/audio_model_division.h"
#include "decoders/audio_model_lanes.h"
#include "common/engine_link.h"

namespace zbx {

class AudioNibbleModel {
  public:
    static constexpr uint32_t kIncrement = 4;
    static constexpr uint32_t kLimit = 2048;
    static_assert(kLimit + kIncrement <= kAudioModelMaxTotal);

    void reset() {
        for (uint32_t j = 0; j <= 16; ++j) start_[j] = uint16_t(j * kIncrement);
        divisor_.set(start_[16]);
    }

    // The next nibble; on a count outside the model sets 28080, marks the
    // decoder corrupt and returns 0, consuming nothing (as FrequencyModel).
    template <class Decoder>
    uint32_t decode(Decoder& decoder, EngineLink& engine) {
        const uint32_t total = start_[16];
        const uint32_t range = divisor_.divide(decoder.range());
        decoder.setRange(range);
        const uint32_t offset = decoder.offset();
        if (range == 0 || offset >= total * range) {
            engine.setError(kErrDamaged);
            decoder.markCorrupt();
            return 0;
        }
        const uint32_t s = lastAtOrBelow16(start_, offset / range);
        const uint32_t low = start_[s];
        decoder.consume(low, uint32_t(start_[s + 1]) - low);
        addAbove16(start_, s, kIncrement);
        start_[16] = uint16_t(total + kIncrement);
        if (total + kIncrement > kLimit) halve();
        divisor_.set(start_[16]);
        return s;
    }

    uint32_t total() const { return start_[16]; }

  private:
    void halve();  // audio_byte_model.cpp: out of line, it runs seldom

    ModelDivisor divisor_;
    // start_[16] is the total; every frequency is at least 1.
    uint16_t start_[17];
};

class AudioByteModel {
  public:
    void reset() {
        high_.reset();
        for (auto& m : low_) m.reset();
    }
    template <class Decoder>
    uint32_t decodeByte(Decoder& decoder, EngineLink& engine) {
        uint32_t h = high_.decode(decoder, engine);
        return h * 16 + low_[h].decode(decoder, engine);
    }

  private:
    AudioNibbleModel high_;
    AudioNibbleModel low_[16];
};

}  // namespace zbx
