// Bit input over an entry's packed bytes: 32-bit little-endian words, bits
// taken from bit 31 down; a 16,384-byte buffer refilled at word 4,088 with
// 32 bytes kept as look-ahead.
#pragma once

#include <cstdint>

#include "engine/engine_link.h"

namespace zbx {

class BitInput {
  public:
    static constexpr uint32_t kBufferSize = 16384;
    static constexpr uint32_t kRefillWord = 4088;

    explicit BitInput(PackedSource* source) : source_(source) {}

    void startBits();
    uint32_t peekBits() const { return lookahead_; }
    // Inline: the decoders call this once per symbol.
    void skipBits(uint32_t n) {
        position_ += n;
        index_ += position_ >> 5;
        position_ &= 31;
        if (index_ == kRefillWord) refill();
        reload();
    }
    uint32_t getBits(uint32_t n) {
        if (n == 0) return 0;
        uint32_t value = lookahead_ >> (32 - n);
        skipBits(n);
        return value;
    }
    // Raw buffer access for callers that decrypt or inspect a filling.
    uint8_t* buffer() { return buffer_; }
    // Counts the reads from the source; a decoder looks at the engine's
    // error again only when this has moved (a read is where it can change).
    uint32_t fills() const { return fills_; }

  private:
    uint32_t word(uint32_t index) const {
        const uint8_t* p = buffer_ + index * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    void reload() {
        lookahead_ = word(index_) << position_;
        if (position_ > 0) lookahead_ |= word(index_ + 1) >> (32 - position_);
    }
    void refill();

    PackedSource* source_;
    uint32_t lookahead_ = 0;
    uint32_t position_ = 0;
    uint32_t index_ = 0;
    uint32_t fills_ = 0;
    alignas(4) uint8_t buffer_[kBufferSize] = {};
};

}  // namespace zbx
