// Carry-less range decoder: 2^24 top bound, a compile-time bottom bound
// (2^16 in this archive format; 2^15 in the published PPMd var.I coder).
// All arithmetic is modulo 2^32.
#pragma once

#include <cstdint>

#include "decoders/bit_input.h"

namespace zbx {

// Source: any type with `uint32_t getBits(uint32_t n)` (BitInput in the engine).
template <uint32_t Bottom, class Source = BitInput>
class RangeDecoderT {
  public:
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBottom = Bottom;

    explicit RangeDecoderT(Source* source = nullptr) : source_(source) {}
    void attach(Source* source) { source_ = source; }

    void start() {
        low_ = 0;
        code_ = 0;
        range_ = 0xFFFFFFFFu;
        corrupt_ = false;
        for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | source_->getBits(8);
    }

    // Scaled count for a model of the given total; a result >= total means
    // corrupt data (the asking model then sets 28080 and does not consume).
    uint32_t count(uint32_t total) {
        if (total == 0) return total;
        range_ /= total;
        if (range_ == 0) {
            corrupt_ = true;
            return total;
        }
        return (code_ - low_) / range_;
    }

    // count() without its second division, for models that search their
    // cumulative counts by multiplying instead: divides the range by total
    // and returns the new range (0 = corrupt); compare scaled counts with
    // offset(): a count c is <= count(total) exactly when c * range <= offset().
    uint32_t scale(uint32_t total) {
        if (total == 0) return 0;
        range_ /= total;
        if (range_ == 0) corrupt_ = true;
        return range_;
    }
    uint32_t offset() const { return code_ - low_; }

    void consume(uint32_t cumLow, uint32_t freq) {
        low_ += cumLow * range_;
        range_ *= freq;
        normalize();
    }

    uint32_t directBits(uint32_t n) {
        uint32_t result = 0;
        while (n--) {
            range_ >>= 1;
            if (range_ == 0) {
                corrupt_ = true;
                return result;
            }
            // The quotient is 0 or 1 unless the data is damaged; spare
            // the division in those two cases.
            uint32_t v = code_ - low_;
            uint32_t b = v < range_ ? 0 : v - range_ < range_ ? 1 : v / range_;
            low_ += range_ * b;
            result = (result << 1) | b;
            normalize();
        }
        return result;
    }

    // Set when the state can no longer represent an interval (only ever on
    // damaged data); decoders treat it like any other corrupt count.
    bool corrupt() const { return corrupt_; }
    // Models set it with the engine's error, so a decoding loop can look at
    // this flag instead of asking the engine after every symbol.
    void markCorrupt() { corrupt_ = true; }

    uint32_t low() const { return low_; }
    uint32_t code() const { return code_; }
    uint32_t range() const { return range_; }
    // For decoders that add a decoding step of their own on the same state.
    void setRange(uint32_t range) { range_ = range; }
    void setLow(uint32_t low) { low_ = low; }
    void normalize() {
        for (;;) {
            if (range_ == 0) {
                corrupt_ = true;  // a zero interval would shift forever
                return;
            }
            if ((low_ ^ (low_ + range_)) < kTop) {
                shift();
            } else if (range_ < kBottom) {
                range_ = (0u - low_) & (kBottom - 1);
                shift();
            } else {
                return;
            }
        }
    }

  private:
    void shift() {
        code_ = (code_ << 8) | source_->getBits(8);
        low_ <<= 8;
        range_ <<= 8;
    }

    Source* source_;
    uint32_t low_ = 0;
    uint32_t code_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    bool corrupt_ = false;
};

using RangeDecoder = RangeDecoderT<1u << 16>;

}  // namespace zbx
