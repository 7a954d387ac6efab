#include "decoders/huffman_table.h"

#include "files/shared_helpers.h"

namespace zbx {

namespace {

constexpr uint32_t kPayloadMask = 0x3FFFu << HuffmanTable::kPayloadShift;

}  // namespace

bool HuffmanTable::create(uint32_t symbolCount, uint32_t bits) {
    destroy();
    if (symbolCount == 0 || symbolCount > 512 || bits == 0 || bits > kMaxBits) return false;
    // A sub-table of depth d belongs to a complete subtree, which has at
    // least d + 1 codes; so n codes need at most (n / (d + 1) + 1) << d
    // entries with the deepest d.
    const uint32_t depth = bits > kFirstBits ? bits - kFirstBits : 0;
    subCapacity_ = depth ? (symbolCount / (depth + 1) + 1) << depth : 0;
    lengths_ = static_cast<uint32_t*>(alignedAlloc(symbolCount * sizeof(uint32_t)));
    sub_ = subCapacity_ ? static_cast<uint32_t*>(alignedAlloc(subCapacity_ * sizeof(uint32_t)))
                        : nullptr;
    if (!lengths_ || (subCapacity_ && !sub_)) {
        destroy();
        return false;
    }
    symbolCount_ = symbolCount;
    bits_ = bits;
    for (uint32_t i = 0; i < symbolCount; ++i) lengths_[i] = 0;
    for (uint32_t i = 0; i < subCapacity_; ++i) sub_[i] = 0;
    for (auto& e : first_) e = 0;
    return true;
}

void HuffmanTable::destroy() {
    alignedFree(lengths_);
    alignedFree(sub_);
    lengths_ = nullptr;
    sub_ = nullptr;
    symbolCount_ = 0;
    bits_ = 0;
    subCapacity_ = 0;
}

bool HuffmanTable::build(const uint32_t* payload) {
    const uint32_t n = bits_;
    uint32_t count[17] = {};
    for (uint32_t s = 0; s < symbolCount_; ++s) {
        uint32_t len = lengths_[s];
        if (len > 16 || len > n) return false;
        ++count[len];
    }
    uint32_t filled = 0;
    for (uint32_t len = 1; len <= n; ++len) filled += count[len] << (n - len);
    if (filled != (1u << n)) return false;

    // Symbols in canonical order (by length, then by number); their codes
    // count up in that order, read from the first stream bit down.
    uint16_t sorted[512];
    uint32_t at[17] = {};
    for (uint32_t len = 2; len <= n; ++len) at[len] = at[len - 1] + count[len - 1];
    for (uint32_t s = 0; s < symbolCount_; ++s)
        if (lengths_[s]) sorted[at[lengths_[s]]++] = uint16_t(s);
    const uint32_t used = symbolCount_ - count[0];

    // The longest code behind each first-level index sets its sub-table's
    // width; the codes sharing an index are consecutive.
    const uint32_t f = kFirstBits;
    uint8_t longest[1u << kFirstBits];
    {
        uint32_t code = 0, len = 1, left = count[1];
        for (uint32_t k = 0; k < used; ++k) {
            while (left == 0) {
                code <<= 1;
                left = count[++len];
            }
            if (len > f) longest[code >> (len - f)] = uint8_t(len);
            ++code;
            --left;
        }
    }
    uint32_t code = 0, len = 1, left = count[1];
    uint32_t subFree = 0;
    uint32_t lastIndex = ~0u;
    uint32_t subBase = 0, subBits = 0;
    for (uint32_t k = 0; k < used; ++k) {
        while (left == 0) {
            code <<= 1;
            left = count[++len];
        }
        const uint32_t symbol = sorted[k];
        const uint32_t entry = (payload ? payload[symbol] & kPayloadMask : 0) | symbol << 8 | len;
        if (len <= f) {
            uint32_t* p = first_ + (code << (f - len));
            for (uint32_t i = 0, span = 1u << (f - len); i < span; ++i) p[i] = entry;
        } else {
            const uint32_t index = code >> (len - f);
            if (index != lastIndex) {
                lastIndex = index;
                subBits = longest[index] - f;
                subBase = subFree;
                subFree += 1u << subBits;
                if (subFree > subCapacity_) return false;  // cannot happen for a complete code
                first_[index] = kLink | subBase << 8 | subBits;
            }
            const uint32_t rest = len - f;
            const uint32_t local = code & ((1u << rest) - 1);
            uint32_t* p = sub_ + subBase + (local << (subBits - rest));
            for (uint32_t i = 0, span = 1u << (subBits - rest); i < span; ++i) p[i] = entry;
        }
        ++code;
        --left;
    }
    return true;
}

}  // namespace zbx
