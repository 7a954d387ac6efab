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
    void skipBits(uint32_t n);
    uint32_t getBits(uint32_t n) {
        if (n == 0) return 0;
        uint32_t value = lookahead_ >> (32 - n);
        skipBits(n);
        return value;
    }
    // Raw buffer access for callers that decrypt or inspect a filling.
    uint8_t* buffer() { return buffer_; }

private:
    uint32_t word(uint32_t index) const;
    void reload();

    PackedSource* source_;
    uint32_t lookahead_ = 0;
    uint32_t position_ = 0;
    uint32_t index_ = 0;
    alignas(4) uint8_t buffer_[kBufferSize] = {};
};

}  // namespace zbx
