// Carry-less range encoder matching RangeDecoderT: top 2^24, bottom bound as
// a template parameter. Bytes go to a sink with `putByte(uint32_t)` (BitWriter
// for this archive format).
#pragma once

#include <cstdint>

#include "writer/bit_writer.h"

namespace zbx {

template <uint32_t Bottom, class Sink = BitWriter>
class RangeEncoderT {
  public:
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBottom = Bottom;

    explicit RangeEncoderT(Sink* sink = nullptr) : sink_(sink) {}
    void attach(Sink* sink) { sink_ = sink; }

    void start() {
        low_ = 0;
        range_ = 0xFFFFFFFFu;
    }

    // Codes the interval [cumLow, cumLow + freq) of total.
    void encode(uint32_t cumLow, uint32_t freq, uint32_t total) {
        range_ /= total;
        low_ += cumLow * range_;
        range_ *= freq;
        normalize();
    }

    void directBits(uint32_t value, uint32_t n) {
        while (n--) {
            range_ >>= 1;
            if ((value >> n) & 1) low_ += range_;
            normalize();
        }
    }

    // Four bytes so the decoder's look-ahead is defined.
    void flush() {
        for (int i = 0; i < 4; ++i) {
            sink_->putByte(low_ >> 24);
            low_ <<= 8;
        }
    }

    uint32_t low() const { return low_; }
    uint32_t range() const { return range_; }
    void setLow(uint32_t low) { low_ = low; }
    void setRange(uint32_t range) { range_ = range; }
    void normalize() {
        for (;;) {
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
        sink_->putByte(low_ >> 24);
        low_ <<= 8;
        range_ <<= 8;
    }

    Sink* sink_;
    uint32_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
};

using RangeEncoder = RangeEncoderT<1u << 16>;

}  // namespace zbx
