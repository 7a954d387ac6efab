// Writes a bit stream the way BitInput reads it: values MSB first into
// 32-bit words, each word stored little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zbx {

class BitWriter {
  public:
    // n from 0 to 32; the low n bits of value are written, first bit = MSB.
    void putBits(uint32_t value, uint32_t n) {
        if (n == 0) return;
        if (n < 32) value &= (1u << n) - 1;
        uint64_t acc = (uint64_t(word_) << n) | value;
        used_ += n;
        if (used_ >= 32) {
            used_ -= 32;
            emit(static_cast<uint32_t>(acc >> used_));
            word_ = used_ ? static_cast<uint32_t>(acc & ((uint64_t(1) << used_) - 1)) : 0;
        } else {
            word_ = static_cast<uint32_t>(acc);
        }
        bits_ += n;
    }
    void putByte(uint32_t byte) { putBits(byte & 0xFF, 8); }

    uint64_t bitCount() const { return bits_; }

    // Hands the whole words written so far to `sink` (a PackedSink), so the
    // stream need not stay in memory; false when the sink fails.
    template <class Sink>
    bool drainTo(Sink& sink) {
        bool ok = out_.empty() || sink.write(out_.data(), out_.size());
        out_.clear();
        return ok;
    }
    size_t pendingBytes() const { return out_.size(); }

    // Pads the last word with zero bits and returns the bytes.
    std::vector<uint8_t> finish() {
        if (used_ > 0) {
            emit(word_ << (32 - used_));
            word_ = 0;
            used_ = 0;
        }
        return std::move(out_);
    }

  private:
    void emit(uint32_t w) {
        out_.push_back(static_cast<uint8_t>(w));
        out_.push_back(static_cast<uint8_t>(w >> 8));
        out_.push_back(static_cast<uint8_t>(w >> 16));
        out_.push_back(static_cast<uint8_t>(w >> 24));
    }

    std::vector<uint8_t> out_;
    uint32_t word_ = 0;
    uint32_t used_ = 0;
    uint64_t bits_ = 0;
};

}  // namespace zbx
