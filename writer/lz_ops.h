// The decisions of the method 1 to 4 parser, one per main-table symbol, and
// the repeat-distance state both the parser and the block writer follow.
#pragma once

#include <cstdint>

namespace zbx {

enum class LzOpKind : uint8_t {
    kLiteral,     // 0..255
    kByteBack,    // 257: one byte from the last distance back
    kRepeatLast,  // 256: the last repeat match again
    kRep,         // 258..261
    kMatch,       // 262..310, new distance
};

struct LzOp {
    LzOpKind kind;
    uint8_t byte;      // literal
    uint8_t repIndex;  // kRep
    uint32_t length;
    uint32_t distance;
};

// Distance state as the decoder keeps it within an entry.
struct LzRepState {
    uint32_t rep[4] = {0, 0, 0, 0};
    uint32_t lastRepLength = 0;
    uint32_t lastRepDistance = 0;
    uint32_t lastDistance = 0;

    void apply(const LzOp& op) {
        if (op.kind == LzOpKind::kLiteral || op.kind == LzOpKind::kByteBack) return;
        uint32_t d = op.distance;
        if (op.kind == LzOpKind::kRep) {
            lastRepLength = op.length;
            lastRepDistance = d;
        }
        rep[3] = rep[2];
        rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = d;
        lastDistance = d;
    }
};

// Whether a rep match of this length can be coded at distance d.
inline bool repLengthCodable(uint32_t length, uint32_t d) {
    return length >= (d > 32767 ? 3u : 2u);
}

// Whether a new-distance match can be coded (maxDistance from the class).
inline bool matchCodable(uint32_t length, uint32_t d, uint32_t maxDistance) {
    if (d == 0 || d > maxDistance) return false;
    if (length == 2) return d <= 256;
    if (length == 3) return d <= 32768;
    return length >= 4;
}

}  // namespace zbx
