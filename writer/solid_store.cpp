#include "writer/solid_store.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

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

bool storeInSolidRun(EntrySource& source, const std::string& name,
                     const EncoderSettings& settings) {
    const uint64_t size = source.size();
    // Whole 64 KiB blocks per read, so the screen sees the blocks it always did.
    std::vector<uint8_t> chunk(16 * kBlock);
    for (uint64_t at = 0; at < size; at += chunk.size()) {
        size_t n = size_t(std::min<uint64_t>(chunk.size(), size - at));
        if (!source.read(at, chunk.data(), n) || !looksRandom(chunk.data(), n)) return false;
    }
    EncoderSettings alone = settings;
    alone.solid = false;
    std::string error;
    std::unique_ptr<EntryEncoder> encoder = makeEncoder(alone, error);
    EncodedEntry trial;
    CountingSink sink;
    if (!encoder || !encoder->encodeStream(source, name, false, sink, trial, error)) return false;
    return sink.count >= size;
}

}  // namespace zbx
