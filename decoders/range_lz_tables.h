// Length and distance slots of the range-coded LZ method (method 7), shared by
// the decoder and the compressor.
#pragma once

#include <cstdint>

namespace zbx::rangelz {

constexpr uint32_t kLengthSlots = 9;
constexpr uint32_t kMinLength = 2;
// The slot tables reach 257; that value is an escape for 257 + 14 direct bits.
constexpr uint32_t kEscapeLength = 257;
constexpr uint32_t kEscapeBits = 14;
constexpr uint32_t kMaxLength = kEscapeLength + (1u << kEscapeBits) - 1;  // 16,640

constexpr uint32_t kLengthBase[kLengthSlots] = {2, 3, 4, 6, 10, 18, 34, 66, 130};
constexpr uint32_t kLengthExtraSymbols[kLengthSlots] = {0, 0, 2, 4, 8, 16, 32, 64, 128};
constexpr uint32_t kLengthExtraIncrement[kLengthSlots] = {0, 0, 1, 1, 2, 2, 2, 4, 4};
constexpr uint32_t kLengthExtraLimit = 255;
constexpr uint32_t kFirstExtraSlot = 2;
constexpr uint32_t kExtraSlotCount = kLengthSlots - kFirstExtraSlot;  // 7

constexpr uint32_t kDistanceSlots = 50;
constexpr uint32_t kAlignSymbols = 16;
constexpr uint32_t kAlignBits = 4;
constexpr uint32_t kMaxDistance = 1u << 25;  // 32 MiB

constexpr uint32_t distanceExtraBits(uint32_t slot) {
    return slot < 4 ? 0 : slot / 2 - 1;
}

struct DistanceBaseTable {
    uint32_t base[kDistanceSlots];
    constexpr DistanceBaseTable() : base() {
        for (uint32_t s = 0; s < kDistanceSlots; ++s)
            base[s] = s < 4 ? s : base[s - 1] + (1u << distanceExtraBits(s - 1));
    }
};
inline constexpr DistanceBaseTable kDistanceBase{};
static_assert(kDistanceBase.base[48] == 16777216u && kDistanceBase.base[49] == 25165824u);
static_assert(kDistanceBase.base[49] + (1u << distanceExtraBits(49)) == kMaxDistance);

// Slot of a distance-minus-one value 0 .. 2^25 - 1.
inline uint32_t distanceSlot(uint32_t value) {
    if (value < 4) return value;
    uint32_t top = 31 - static_cast<uint32_t>(__builtin_clz(value));
    return 2 * top + ((value >> (top - 1)) & 1);
}

// Slot of a table length 2 .. 256 (257 and above use the escape).
inline uint32_t lengthSlot(uint32_t length) {
    uint32_t slot = 0;
    while (slot + 1 < kLengthSlots && kLengthBase[slot + 1] <= length) ++slot;
    return slot;
}

// Distance-slot model chosen by the match length.
inline uint32_t distanceContext(uint32_t length) {
    return length < 5 ? length - 2 : 3;
}

}  // namespace zbx::rangelz
