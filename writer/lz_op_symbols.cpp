/*
 * Maps one parser decision to a main symbol, an optional second symbol and extra bits. codeLzOp
 * branches on kind and length, finds the largest table base not above the value and keeps the
 * remainder as extra bits; the two lookups do that search for lengths and distance slots. Nothing
 * is checked here, so a decision must already satisfy repLengthCodable or matchCodable.
 */
#include "writer/lz_op_symbols.h"

#include <algorithm>

#include "writer/byte_runs.h"

namespace zbx {

uint32_t lzLengthIndex(uint32_t v) {
    // Built once, on the first call, by walking down from 23 to the first base not above x. The
    // mask below wraps values over 255, so callers must rule out long lengths before asking.
    static const struct Table {
        uint8_t index[256];
        Table() {
            for (uint32_t x = 0; x < 256; ++x) {
                uint32_t t = 23;
                while (kLengthBase[t] > x) --t;
                index[x] = uint8_t(t);
            }
        }
    } table;
    return table.index[v & 255];
}

uint32_t lzDistanceSlot(const DistanceClass& dc, uint32_t d) {
    const uint32_t v = d - 1;
    if (v < 4) return v;
    // Two slots per power of two until the class caps the extra bits.
    const uint32_t top = log2Floor(v);
    // A first guess from the top two bits of v: distance 7 gives v = 6, top = 2 and next bit 1, so
    // slot 5. The loops then settle it on the class's own bases.
    uint32_t s = std::min(2 * top + ((v >> (top - 1)) & 1), dc.slots - 1);
    while (dc.base[s] > v) --s;
    while (s + 1 < dc.slots && dc.base[s + 1] <= v) ++s;
    return s;
}

LzCodedOp codeLzOp(const LzOp& op, const DistanceClass& dc, bool longFrom257) {
    LzCodedOp c{};
    switch (op.kind) {
        case LzOpKind::kLiteral:
            c.main = op.byte;
            return c;
        case LzOpKind::kByteBack:
            c.main = kSymbolByteBack;
            return c;
        case LzOpKind::kRepeatLast:
            c.main = kSymbolRepeatLast;
            return c;
        case LzOpKind::kRep: {
            c.main = uint16_t(kSymbolRep0 + op.repIndex);
            // Beyond distance 32767 a rep has at least 3 bytes, so the table's range moves up by
            // one: length 258 still fits there, but at a shorter distance it needs symbol 24.
            uint32_t bonus = op.distance > 32767 ? 1 : 0;
            uint32_t tableMax = 257 + bonus;
            if (op.length > tableMax || (longFrom257 && op.length >= kLongLengthBase)) {
                c.aux = 24;
                c.lengthBits = kLongLengthBits;
                c.lengthValue = uint16_t(op.length - kLongLengthBase);
            } else {
                uint32_t v = op.length - 2 - bonus;
                uint32_t t = lzLengthIndex(v);
                c.aux = int16_t(t);
                c.lengthBits = kLengthExtra[t];
                c.lengthValue = uint16_t(v - kLengthBase[t]);
            }
            return c;
        }
        case LzOpKind::kMatch:
            break;
    }
    const uint32_t v = op.distance - 1;
    if (op.length == 2) {
        uint32_t i = 7;
        while (kLength2Base[i] > v) --i;
        c.main = uint16_t(kSymbolLength2 + i);
        c.distanceBits = kLength2Extra[i];
        c.distanceValue = v - kLength2Base[i];
        return c;
    }
    if (op.length == 3) {
        // Distance 6 gives v = 5 and i = 3; the limit of 32768 for this length keeps i within 15.
        uint32_t i = v == 0 ? 0 : log2Floor(v) + 1;
        c.main = uint16_t(kSymbolLength3 + i);
        c.distanceBits = uint8_t(length3Extra(i));
        c.distanceValue = v - length3Base(i);
        return c;
    }
    if (op.length <= 259 && !(longFrom257 && op.length >= kLongLengthBase)) {
        uint32_t t = lzLengthIndex(op.length - 4);
        c.main = uint16_t(kSymbolMatch + t);
        c.lengthBits = kLengthExtra[t];
        c.lengthValue = uint16_t(op.length - 4 - kLengthBase[t]);
    } else {
        c.main = kSymbolLongMatch;
        c.lengthBits = kLongLengthBits;
        c.lengthValue = uint16_t(op.length - kLongLengthBase);
    }
    uint32_t s = lzDistanceSlot(dc, op.distance);
    c.aux = int16_t(s);
    c.auxIsSlot = 1;
    c.distanceBits = dc.extra[s];
    c.distanceValue = v - dc.base[s];
    return c;
}

}  // namespace zbx
