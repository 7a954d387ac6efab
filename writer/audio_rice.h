// Rice coding of residuals as the method-5 decoder reads them: a sign bit,
// a unary quotient ended by a 1-bit, k remainder bits. Either one k per
// channel and block, or the adaptive k that follows a running sum.
#pragma once

#include <cstdint>

#include "writer/bit_writer.h"

namespace zbx {

constexpr uint64_t kRiceUnusable = ~uint64_t(0) >> 2;

struct FixedRiceChoice {
    uint32_t k = 0;
    uint64_t bits = kRiceUnusable;  // including the 4-bit k
};

FixedRiceChoice bestFixedRice(const int32_t* values, uint32_t n);
// kRiceUnusable when the running sum would reach 2^30 (the decoder refuses it).
uint64_t adaptiveRiceBits(const int32_t* values, uint32_t n);

void writeFixedRice(BitWriter& out, const int32_t* values, uint32_t n, uint32_t k);
void writeAdaptiveRice(BitWriter& out, const int32_t* values, uint32_t n);

}  // namespace zbx
