/*
 * Halves a nibble model's frequencies in place, rebuilding its cumulative starts.
 */
#include "decoders/audio_byte_model.h"

namespace zbx {

void AudioNibbleModel::halve() {
    uint32_t total = 0;
    for (uint32_t j = 0; j < 16; ++j) {
        uint32_t f = uint32_t(start_[j + 1]) - start_[j];
        start_[j] = uint16_t(total);
        // Rounds up: 5 becomes 3, and 1 stays 1.
        total += f - f / 2;
    }
    start_[16] = uint16_t(total);
}

}  // namespace zbx
