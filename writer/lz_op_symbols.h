// How one parser decision is written: its main-table symbol, the rep-length
// symbol or distance slot after it, and the extra bits. Shared by the block
// writer and the parser that prices decisions from the block's code lengths.
#pragma once

#include <cstdint>

#include "decoders/lz_format.h"
#include "writer/lz_ops.h"

namespace zbx {

struct LzCodedOp {
    uint16_t main;
    int16_t aux = -1;  // rep length symbol or distance slot
    uint8_t lengthBits = 0;
    uint8_t distanceBits = 0;
    uint8_t auxIsSlot = 0;
    uint16_t lengthValue = 0;
    uint32_t distanceValue = 0;
};

// longFrom257: symbol 310 (and rep length symbol 24) from length 257 on.
LzCodedOp codeLzOp(const LzOp& op, const DistanceClass& dc, bool longFrom257);

// Index into kLengthBase / kLengthExtra for a length value 0..255.
uint32_t lzLengthIndex(uint32_t v);

// Distance slot of distance d (1-based) in a class.
uint32_t lzDistanceSlot(const DistanceClass& dc, uint32_t d);

}  // namespace zbx
