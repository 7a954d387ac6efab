/*
 * Computes the reciprocal table once, during static initialization, for the header's
 * multiply-based division.
 */
#include "decoders/audio_model_division.h"

namespace zbx {

#if defined(__SIZEOF_INT128__)
AudioModelReciprocals::AudioModelReciprocals() {
    // 2^64 / 1 does not fit in 64 bits, so totals 0 and 1 get no usable entry.
    of[0] = of[1] = 0;
    for (uint32_t d = 2; d <= kAudioModelMaxTotal; ++d) of[d] = ~uint64_t(0) / d + 1;
}

const AudioModelReciprocals kAudioModelReciprocals;
#endif

}  // namespace zbx
