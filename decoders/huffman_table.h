// Canonical prefix-code table of methods 1 to 4: code lengths per symbol and
// a two-level lookup: a first level indexed by the next 10 stream bits
// (shorter codes fill several entries), and for the longer codes small sub-tables indexed by the
// bits after those. A block's tables are built in a few thousand stores, not 2^15 each.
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
    // prefix code (the lookup then holds no usable symbols). `payload`, when
    // given, holds per symbol what its entries carry in bits 17 to 30 (so a
    // decoder gets a symbol's value fields from the same lookup).
    bool build(const uint32_t* payload = nullptr);

    // A lookup entry: the code length in the low 6 bits (a shift count as it
    // is), the symbol in bits 8 to 16, the payload above.
    static constexpr uint32_t kPayloadShift = 17;
    static uint32_t symbolOf(uint32_t entry) { return (entry >> 8) & 511; }
    static uint32_t lengthOf(uint32_t entry) { return entry & 63; }

    uint32_t decode(BitInput& in) const {
        uint32_t entry = entryFor(in.peekBits());
        in.skipBits(lengthOf(entry));
        return symbolOf(entry);
    }
    // The entry for the next stream bits (peek holds them from bit 31 down).
    uint32_t entryFor(uint32_t peek) const {
        uint32_t entry = first_[peek >> (32 - kFirstBits)];
        if (entry & kLink) {
            // The sub-table's offset from bit 8, its index width below.
            const uint32_t subBits = entry & 63;
            entry = sub_[((entry >> 8) & 0xFFFF) + ((peek << kFirstBits) >> (32 - subBits))];
        }
        return entry;
    }
    // The symbol for the given n-bit index, n = bits() (tests).
    uint32_t symbolAt(uint32_t index) const { return symbolOf(entryFor(index << (32 - bits_))); }

  private:
    static constexpr uint32_t kFirstBits = 10;
    static constexpr uint32_t kLink = 0x80000000u;

    uint32_t symbolCount_ = 0;
    uint32_t bits_ = 0;
    uint32_t subCapacity_ = 0;
    uint32_t* lengths_ = nullptr;
    uint32_t* sub_ = nullptr;
    uint32_t first_[1u << kFirstBits] = {};
};

}  // namespace zbx
