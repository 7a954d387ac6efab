// Symbol alphabet and value tables of the method 1 to 4 stream, shared by
// the decoder and the writer.
#pragma once

#include <cstdint>

namespace zbx {

// Numbers the symbols and gives the base and extra-bit count by which a symbol plus raw stream
// bits becomes a length or distance. The decoder packs these values into its lookup payloads and
// picks one distance class per entry from the window size.
constexpr uint32_t kMainSymbols = 311;
constexpr uint32_t kRepLengthSymbols = 25;
constexpr uint32_t kDistSlotSymbols = 54;
constexpr uint32_t kLowDistSymbols = 16;
constexpr uint32_t kPreCodeSymbols = 19;

constexpr uint32_t kSymbolRepeatLast = 256;
constexpr uint32_t kSymbolByteBack = 257;
constexpr uint32_t kSymbolRep0 = 258;
constexpr uint32_t kSymbolLength2 = 262;
constexpr uint32_t kSymbolLength3 = 270;
constexpr uint32_t kSymbolMatch = 286;
constexpr uint32_t kSymbolLongMatch = 310;
constexpr uint32_t kLongLengthBase = 257;  // + 14 bits
constexpr uint32_t kLongLengthBits = 14;
// The decoder's fast loop keeps this much window room, so no match may exceed it.
constexpr uint32_t kMaxMatchLength = kLongLengthBase + (1u << kLongLengthBits) - 1;  // 16,640

// Lengths 0..255 by index 0..23.
constexpr uint8_t kLengthBase[24] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  16,
                                     20, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 224};
// Each range ends where the next base starts: index 23 covers 224 to 255. The decoder adds 4 for
// new matches, 2 for repeats.
constexpr uint8_t kLengthExtra[24] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2,
                                      2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 5};

constexpr uint8_t kLength2Base[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kLength2Extra[8] = {2, 2, 3, 4, 5, 6, 6, 6};

constexpr uint32_t length3Base(uint32_t index) {
    return index == 0 ? 0 : 1u << (index - 1);
}
// Index 15 gives base 16384 and 14 bits, so distances reach 32768 after the decoder's +1.
constexpr uint32_t length3Extra(uint32_t index) {
    return index == 0 ? 0 : index - 1;
}

// Distance slots of one window-size class.
struct DistanceClass {
    uint32_t slots;
    uint32_t cap;
    uint32_t base[kDistSlotSymbols];
    uint8_t extra[kDistSlotSymbols];
};

constexpr DistanceClass makeDistanceClass(uint32_t slots, uint32_t cap) {
    DistanceClass c{slots, cap, {}, {}};
    for (uint32_t s = 0; s < kDistSlotSymbols; ++s) {
        uint32_t e = s < 4 ? 0 : (s / 2 - 1 < cap ? s / 2 - 1 : cap);
        c.extra[s] = uint8_t(e);
        // Slots tile without gaps: slot 4 covers 4 to 5, slot 5 starts at 6. With cap 16, 48 slots
        // end at exactly 1 MiB.
        c.base[s] = s < 4 ? s : c.base[s - 1] + (1u << c.extra[s - 1]);
    }
    return c;
}

inline constexpr DistanceClass kDistanceClasses[4] = {
    makeDistanceClass(48, 16), makeDistanceClass(50, 17), makeDistanceClass(52, 18),
    makeDistanceClass(54, 19)};

// Any size not listed falls back to the smallest class.
constexpr const DistanceClass& distanceClassFor(uint32_t windowSize) {
    return windowSize == (2u << 20)   ? kDistanceClasses[1]
           : windowSize == (4u << 20) ? kDistanceClasses[2]
           : windowSize == (8u << 20) ? kDistanceClasses[3]
                                      : kDistanceClasses[0];
}

// Multimedia coder settings.
constexpr uint32_t kMultimediaIncrement = 8;
constexpr uint32_t kMultimediaLimit = 4096;
constexpr uint32_t kMultimediaMaxLength = 32767;

}  // namespace zbx
