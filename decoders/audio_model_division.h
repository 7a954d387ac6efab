// range / total for the audio paths' adaptive models, whose totals stay small
// (at most 4,104): a multiply by a rounded-up 2^64 / total where the compiler
// has 128-bit products, exact for every 32-bit range; a division elsewhere.
#pragma once

#include <cstdint>

namespace zbx {

constexpr uint32_t kAudioModelMaxTotal = 4104;

#if defined(__SIZEOF_INT128__)
// Filled at start-up rather than stored: 32 KiB the stubs need not carry.
struct AudioModelReciprocals {
    uint64_t of[kAudioModelMaxTotal + 1];
    AudioModelReciprocals();
};
extern const AudioModelReciprocals kAudioModelReciprocals;  // audio_model_division.cpp

// total from 2 to kAudioModelMaxTotal.
inline uint32_t divideByModelTotal(uint32_t range, uint32_t total) {
    return uint32_t((unsigned __int128)kAudioModelReciprocals.of[total] * range >> 64);
}

// A model's divisor kept with its counts, so that a model found late (by
// the symbol before) needs one load, not a load of its total and then one
// from the table.
class ModelDivisor {
  public:
    void set(uint32_t total) { reciprocal_ = kAudioModelReciprocals.of[total]; }
    uint32_t divide(uint32_t range) const {
        return uint32_t((unsigned __int128)reciprocal_ * range >> 64);
    }

  private:
    uint64_t reciprocal_ = 0;
};
#else
inline uint32_t divideByModelTotal(uint32_t range, uint32_t total) {
    return range / total;
}

class ModelDivisor {
  public:
    void set(uint32_t total) { total_ = total; }
    uint32_t divide(uint32_t range) const { return range / total_; }

  private:
    uint32_t total_ = 1;
};
#endif

}  // namespace zbx
