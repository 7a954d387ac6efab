/*
 * Prices and writes residuals with Rice codes. The pricing functions decide which k or procedure a
 * channel uses, and the writers then emit just as many bits; both adaptive paths step the same
 * AdaptiveState, so their widths agree value by value.
 */
#include "writer/audio_rice.h"

#include "decoders/audio_predictors.h"

namespace zbx {
namespace {

// The 4-bit k, then per value a sign, a terminating 1, k remainder bits and the quotient's zeros.
// With k = 2, -13 takes 1 + 1 + 2 + 3 = 7 bits.
uint64_t fixedBits(const int32_t* values, uint32_t n, uint32_t k) {
    uint64_t bits = 4 + uint64_t(n) * (k + 2);
    for (uint32_t i = 0; i < n; ++i) bits += audioAbs(values[i]) >> k;
    return bits;
}

void writeValue(BitWriter& out, int32_t v, uint32_t k) {
    uint32_t magnitude = audioAbs(v);
    out.putBits(v < 0 ? 1 : 0, 1);
    uint32_t q = magnitude >> k;
    // Long runs of zeros go out in 32-bit pieces, which leaves q + 1 at no more than 32 for the
    // last call.
    while (q >= 32) {
        out.putBits(0, 32);
        q -= 32;
    }
    // q zeros, the terminating 1, then the remainder.
    out.putBits(1, q + 1);
    if (k) out.putBits(magnitude & ((1u << k) - 1), k);
}

// Steps the adaptive parameter exactly as the decoder does; false once the
// sum reaches 2^30.
struct AdaptiveState {
    // The sum settles near 32 times the mean magnitude, and k moves by at most one per value. It
    // may fall to -1, which width() reports as 0.
    int32_t k = 9;
    int64_t sum = 16384;
    bool step(uint32_t magnitude) {
        sum += int64_t(magnitude) - (sum >> 5);
        if (sum >= (int64_t(1) << 30)) return false;
        if (k >= 0 && sum < (int64_t(1) << (k + 5)))
            --k;
        else if (sum >= (int64_t(1) << (k + 6)))
            ++k;
        return true;
    }
    uint32_t width() const { return k > 0 ? uint32_t(k) : 0; }
};

}  // namespace

FixedRiceChoice bestFixedRice(const int32_t* values, uint32_t n) {
    FixedRiceChoice best;
    if (n == 0) {
        best.bits = 4;
        return best;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += audioAbs(values[i]);
    uint64_t mean = total / n;
    // Finds the power of two at or below the mean and prices only its neighbours: a mean of 100
    // gives guess 6 and tries k = 4 to 7.
    uint32_t guess = 0;
    while (guess < 15 && (uint64_t(1) << (guess + 1)) <= mean) ++guess;
    uint32_t from = guess >= 2 ? guess - 2 : 0;
    uint32_t to = guess + 1 <= 15 ? guess + 1 : 15;
    for (uint32_t k = from; k <= to; ++k) {
        uint64_t bits = fixedBits(values, n, k);
        if (bits < best.bits) {
            best.bits = bits;
            best.k = k;
        }
    }
    return best;
}

uint64_t adaptiveRiceBits(const int32_t* values, uint32_t n) {
    AdaptiveState state;
    uint64_t bits = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t magnitude = audioAbs(values[i]);
        uint32_t k = state.width();
        bits += 2 + k + (magnitude >> k);
        if (!state.step(magnitude)) return kRiceUnusable;
    }
    return bits;
}

void writeFixedRice(BitWriter& out, const int32_t* values, uint32_t n, uint32_t k) {
    out.putBits(k, 4);
    for (uint32_t i = 0; i < n; ++i) writeValue(out, values[i], k);
}

void writeAdaptiveRice(BitWriter& out, const int32_t* values, uint32_t n) {
    AdaptiveState state;
    for (uint32_t i = 0; i < n; ++i) {
        writeValue(out, values[i], state.width());
        // The result can be ignored because adaptiveRiceBits has already accepted these values for
        // the plan.
        state.step(audioAbs(values[i]));
    }
}

}  // namespace zbx
