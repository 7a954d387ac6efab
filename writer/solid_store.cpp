#include "writer/solid_store.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zbx {
namespace {

constexpr size_t kBlock = 64u << 10;
// Blocks this short are left to the trial: the histogram of a few bytes says
// little, and packing them is cheap.
constexpr size_t kShortest = 4096;
// Bits per byte of a block's byte histogram: random data gives at least 7.95
// from 4 KiB on, text and code stay far below.
constexpr double kRandomBits = 7.9;

double entropyBits(const uint8_t* data, size_t size) {
    uint32_t counts[256] = {};
    for (size_t i = 0; i < size; ++i) ++counts[data[i]];
    double bits = 0;
    for (uint32_t c : counts) {
        if (!c) continue;
        double p = double(c) / double(size);
        bits -= p * std::log2(p);
    }
    return bits;
}

}  // namespace

bool looksRandom(const uint8_t* data, size_t size) {
    for (size_t at = 0; at < size; at += kBlock) {
        size_t n = std::min(kBlock, size - at);
        if (n >= kShortest && entropyBits(data + at, n) < kRandomBits) return false;
    }
    return true;
}

bool storeInSolidRun(const uint8_t* data, size_t size, const std::string& name,
                     const EncoderSettings& settings) {
    if (!looksRandom(data, size)) return false;
    EncoderSettings alone = settings;
    alone.solid = false;
    std::string error;
    std::unique_ptr<EntryEncoder> encoder = makeEncoder(alone, error);
    EncodedEntry trial;
    if (!encoder || !encoder->encode(data, size, name, false, trial, error)) return false;
    return trial.packed.size() >= size;
}

}  // namespace zbx
