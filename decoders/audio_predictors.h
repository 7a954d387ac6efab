// Predictors of the lossless audio method that the decoder and the
// compressor must run identically: the adaptive order selector of 16-bit
// blocks and the switching byte predictor of 8-bit audio. All arithmetic
// wraps at 32 bits; right shifts are arithmetic.
#pragma once

#include <cstdint>
#include <cstring>

namespace zbx {

inline uint32_t audioAbs(int32_t v) {
    return v < 0 ? 0u - uint32_t(v) : uint32_t(v);
}

// Fixed predictor 4: picks order 0, 1 or 2 per sample from running sums of
// the magnitudes each order would have had to code.
class AdaptiveSelector {
  public:
    int32_t predict() const {
        if (a_ < b_ && a_ < c_) return 0;
        if (b_ < c_) return s1_;
        return int32_t(uint32_t(s1_) + uint32_t(d1_));
    }
    void update(int32_t s, uint32_t i) {
        int32_t d = int32_t(uint32_t(s) - uint32_t(s1_));
        int32_t e = int32_t(uint32_t(d) - uint32_t(d1_));
        uint32_t j = i & 15;
        step(a_, ta_[j], audioAbs(s));
        step(b_, tb_[j], audioAbs(d));
        step(c_, tc_[j], audioAbs(e));
        s1_ = s;
        d1_ = d;
    }

  private:
    static void step(int32_t& sum, int32_t& slot, uint32_t magnitude) {
        sum = int32_t(uint32_t(sum) - uint32_t(slot) + magnitude);
        slot = int32_t(uint32_t(slot) + magnitude) >> 1;
    }

    int32_t s1_ = 0, d1_ = 0;
    int32_t a_ = 0, b_ = 0, c_ = 0;
    int32_t ta_[16] = {}, tb_[16] = {}, tc_[16] = {};
};

// Byte predictor of 8-bit audio: six fixed predictors on the last four
// samples; every 576 samples the one whose residuals used the fewest
// distinct values takes over.
class BytePredictor {
  public:
    static constexpr uint32_t kPeriod = 576;

    void reset() {
        x1_ = x2_ = x3_ = x4_ = 0;
        current_ = 0;
        counter_ = 0;
        std::memset(histogram_, 0, sizeof(histogram_));
    }

    uint32_t prediction() const { return predictionOf(current_); }
    uint32_t predictionBy(uint32_t k) const { return predictionOf(k); }
    uint32_t current() const { return current_; }

    // Records sample b (0..255) after it was coded.
    void update(uint32_t b) {
        uint8_t residual[6];
        for (uint32_t k = 0; k < 6; ++k) residual[k] = uint8_t(b - predictionOf(k));
        x4_ = x3_;
        x3_ = x2_;
        x2_ = x1_;
        x1_ = int32_t(b & 255);
        if (counter_ == kPeriod) choose();
        for (uint32_t k = 0; k < 6; ++k) histogram_[k][residual[k]] = 1;
        ++counter_;
    }

  private:
    uint32_t predictionOf(uint32_t k) const {
        switch (k) {
            case 0:
                return 0;
            case 1:
                return uint32_t(x1_) & 255;
            case 2:
                return uint32_t(2 * x1_ + x2_) & 255;
            case 3:
                return uint32_t(3 * x1_ + 3 * x2_ - x3_) & 255;
            case 4:
                return uint32_t((4 * x1_ - 3 * x2_ + x3_) >> 1) & 255;
            default:
                return uint32_t(4 * x1_ + 6 * x2_ - 4 * x3_ + x4_) & 255;
        }
    }

    void choose() {
        uint32_t best = 0, bestCount = 257;
        for (uint32_t k = 0; k < 6; ++k) {
            uint32_t used = 0;
            for (uint32_t v = 0; v < 256; ++v) used += histogram_[k][v];
            if (used < bestCount) {
                bestCount = used;
                best = k;
            }
        }
        std::memset(histogram_, 0, sizeof(histogram_));
        counter_ = 0;
        current_ = best;
    }

    int32_t x1_ = 0, x2_ = 0, x3_ = 0, x4_ = 0;
    uint32_t current_ = 0;
    uint32_t counter_ = 0;
    // Only the number of distinct residuals counts, so a residual is marked
    // as seen rather than counted: a store, not a read-modify-write that
    // waits for the previous one when residuals repeat.
    uint8_t histogram_[6][256] = {};
};

}  // namespace zbx
