#include "decoders/huffman_table.h"

#include "engine/files/shared_helpers.h"

namespace zbx {

bool HuffmanTable::create(uint32_t symbolCount, uint32_t bits) {
    destroy();
    if (symbolCount == 0 || symbolCount > 512 || bits == 0 || bits > kMaxBits) return false;
    lengths_ = static_cast<uint32_t*>(alignedAlloc(symbolCount * sizeof(uint32_t)));
    lookup_ = static_cast<uint16_t*>(alignedAlloc((size_t(1) << bits) * sizeof(uint16_t)));
    if (!lengths_ || !lookup_) {
        destroy();
        return false;
    }
    symbolCount_ = symbolCount;
    bits_ = bits;
    shift_ = 32 - bits;
    fastShift_ = 32 - (bits < kFastBits ? bits : kFastBits);
    for (uint32_t i = 0; i < symbolCount; ++i) lengths_[i] = 0;
    for (uint32_t i = 0; i < (1u << bits); ++i) lookup_[i] = 0;
    return true;
}

void HuffmanTable::destroy() {
    alignedFree(lengths_);
    alignedFree(lookup_);
    lengths_ = nullptr;
    lookup_ = nullptr;
    symbolCount_ = 0;
    bits_ = 0;
}

bool HuffmanTable::build() {
    const uint32_t n = bits_;
    uint32_t count[17] = {};
    for (uint32_t s = 0; s < symbolCount_; ++s) {
        uint32_t len = lengths_[s];
        if (len > 16 || len > n) return false;
        ++count[len];
    }
    uint32_t next[17] = {};
    uint32_t start = 0;
    for (uint32_t len = 1; len <= n; ++len) {
        next[len] = start;
        start += count[len] << (n - len);
    }
    if (start != (1u << n)) return false;
    for (uint32_t s = 0; s < symbolCount_; ++s) {
        uint32_t len = lengths_[s];
        if (len == 0) continue;
        uint32_t span = 1u << (n - len);
        uint16_t entry = static_cast<uint16_t>(s | (len << 9));
        uint16_t* p = lookup_ + next[len];
        for (uint32_t i = 0; i < span; ++i) p[i] = entry;
        next[len] += span;
    }
    // First level: an entry whose code is no longer than its index holds the
    // symbol for every continuation; longer codes are marked.
    const uint32_t fastBits = 32 - fastShift_;
    for (uint32_t i = 0; i < (1u << fastBits); ++i) {
        uint16_t entry = lookup_[i << (n - fastBits)];
        fast_[i] = (entry >> 9) <= fastBits ? entry : kLongCode;
    }
    return true;
}

}  // namespace zbx
