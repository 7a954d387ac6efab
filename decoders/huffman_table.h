// Canonical prefix-code table of methods 1 to 4: code lengths per symbol and
// a lookup of 2^n entries indexed by the next n stream bits.
#pragma once

#include <cstdint>

#include "decoders/bit_input.h"

namespace zbx {

class HuffmanTable {
  public:
    static constexpr uint32_t kMaxBits = 15;

    HuffmanTable() = default;
    HuffmanTable(const HuffmanTable&) = delete;
    HuffmanTable& operator=(const HuffmanTable&) = delete;
    ~HuffmanTable() { destroy(); }

    // false when memory is short.
    bool create(uint32_t symbolCount, uint32_t bits);
    void destroy();

    uint32_t symbolCount() const { return symbolCount_; }
    uint32_t bits() const { return bits_; }
    uint32_t* lengths() { return lengths_; }
    const uint32_t* lengths() const { return lengths_; }

    // Turns the lengths into the lookup; false when they are not a complete
    // prefix code (the lookup then holds no usable symbols).
    bool build();

    // Each lookup entry packs the symbol (low 9 bits) with its length, so a
    // decode is one load and one skip.
    // A small first-level lookup of up to 10 bits stays in the L1 cache; the
    // rare longer codes fall back to the full lookup.
    uint32_t decode(BitInput& in) const {
        uint32_t peek = in.peekBits();
        uint32_t entry = fast_[peek >> fastShift_];
        if (entry == kLongCode) entry = lookup_[peek >> shift_];
        in.skipBits(entry >> 9);
        return entry & 511;
    }
    // The packed entry (symbol | length << 9) for the next stream bits.
    uint32_t entryFor(uint32_t peek) const {
        uint32_t entry = fast_[peek >> fastShift_];
        return entry == kLongCode ? lookup_[peek >> shift_] : entry;
    }
    // The symbol a lookup entry of the given n-bit index holds (tests).
    uint32_t symbolAt(uint32_t index) const { return lookup_[index] & 511; }

  private:
    uint32_t symbolCount_ = 0;
    uint32_t bits_ = 0;
    uint32_t shift_ = 32;
    uint32_t* lengths_ = nullptr;
    uint16_t* lookup_ = nullptr;
    static constexpr uint32_t kFastBits = 10;
    static constexpr uint16_t kLongCode = 0xFFFF;
    uint32_t fastShift_ = 32;
    uint16_t fast_[1u << kFastBits] = {};
};

}  // namespace zbx
