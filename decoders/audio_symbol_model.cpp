// Counts of the multimedia model outside the per-symbol path, and the loop
// over a block's range-coded bytes.
#include "decoders/audio_symbol_model.h"

namespace zbx {

void AudioSymbolModel::reset() {
    for (uint32_t s = 0; s < kSymbols; ++s) freq_[s] = kIncrement;
    rebuild();
}

void AudioSymbolModel::halve() {
    for (uint32_t s = 0; s < kSymbols; ++s) freq_[s] = uint16_t(freq_[s] - freq_[s] / 2);
    rebuild();
}

void AudioSymbolModel::rebuild() {
    uint32_t total = 0;
    for (uint32_t g = 0; g < 16; ++g) {
        groupStart_[g] = uint16_t(total);
        uint32_t inGroup = 0;
        for (uint32_t j = 0; j < 16; ++j) {
            symbolStart_[g * 16 + j] = uint16_t(inGroup);
            inGroup += freq_[g * 16 + j];
        }
        total += inGroup;
    }
    total_ = total;
}

bool decodeMultimediaSymbols(AudioSymbolModel* models, uint32_t channels, BitInput& bits,
                             EngineLink& engine, uint8_t* out, uint32_t length) {
    // A decoder of its own, which the compiler keeps in registers (the byte
    // stores below could alias a shared one, whose state would then go
    // through memory after every symbol).
    RangeDecoder decoder(&bits);
    decoder.start();
    // The engine is asked now and then only: a failed read shows there, and
    // the bytes decoded after it are dropped with the block.
    constexpr uint32_t kCheckEvery = 1024;
    uint32_t i = 0;
    bool ok = true;
    while (i < length && !decoder.corrupt()) {
        uint32_t end = length - i > kCheckEvery ? i + kCheckEvery : length;
        for (; i < end && !decoder.corrupt(); i += channels)
            for (uint32_t j = 0; j < channels; ++j)
                out[i + j] = uint8_t(models[j].decode(decoder, engine));
        if (engine.error() != kOk) {
            ok = false;
            break;
        }
    }
    if (ok && decoder.corrupt()) {
        if (engine.error() == kOk) engine.setError(kErrDamaged);
        ok = false;
    }

    return ok;
}

}  // namespace zbx
