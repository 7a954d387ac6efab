// Adaptive counts over N symbols with a Fenwick tree of cumulative sums.
// Shared by the decoding models and the writer's matching encoders, so both
// sides adapt identically.
#pragma once

#include <cstdint>

#include "files/shared_helpers.h"

namespace zbx {

class FrequencyTable {
  public:
    FrequencyTable() = default;
    FrequencyTable(const FrequencyTable&) = delete;
    FrequencyTable& operator=(const FrequencyTable&) = delete;
    ~FrequencyTable() { release(); }

    // false when memory is short.
    bool create(uint32_t symbols, uint32_t increment, uint32_t limit) {
        release();
        // Both arrays in one block: a symbol's decode touches both, so they
        // share cache lines (the literal models are many and small).
        freq_ = static_cast<uint32_t*>(alignedAlloc(2 * symbols * sizeof(uint32_t)));
        if (!freq_) return false;
        tree_ = freq_ + symbols;
        n_ = symbols;
        increment_ = increment;
        limit_ = limit;
        topBit_ = 1;
        while (topBit_ < n_) topBit_ <<= 1;
        topBit_ >>= 1;
        reset();
        return true;
    }

    void reset() {
        for (uint32_t i = 0; i < n_; ++i) freq_[i] = increment_;
        total_ = n_ * increment_;
        rebuild();
    }

    uint32_t symbols() const { return n_; }
    uint32_t total() const { return total_; }
    uint32_t frequency(uint32_t s) const { return freq_[s]; }

    // Sum of the frequencies of the symbols below s.
    uint32_t cumulative(uint32_t s) const {
        if (s == 0) return 0;
        uint32_t sum = freq_[0];
        for (uint32_t i = s - 1; i > 0; i -= i & (0u - i)) sum += tree_[i];
        return sum;
    }

    // The symbol whose interval holds c (c < total); cumLow receives its start.
    uint32_t find(uint32_t c, uint32_t* cumLow) const {
        if (c < freq_[0]) {
            *cumLow = 0;
            return 0;
        }
        uint32_t t = c - freq_[0] + 1;
        uint32_t index = 0;
        uint32_t prefix = 0;
        for (uint32_t b = topBit_; b >= 1; b >>= 1) {
            uint32_t j = index + b;
            if (j < n_) {
                uint32_t v = tree_[j];
                bool take = v < t;
                t = take ? t - v : t;
                prefix = take ? prefix + v : prefix;
                index = take ? j : index;
            }
        }
        uint32_t symbol = index + 1;
        if (symbol >= n_) symbol = n_ - 1;  // only on inconsistent input
        *cumLow = freq_[0] + prefix;
        return symbol;
    }

    // As find() for the count floor(offset / range), without dividing:
    // offset < total * range must hold (the caller's range check).
    uint32_t findScaled(uint32_t offset, uint32_t range, uint32_t* cumLow) const {
        uint32_t prefix = freq_[0];
        if (offset < prefix * range) {
            *cumLow = 0;
            return 0;
        }
        uint32_t index = 0;
        for (uint32_t b = topBit_; b >= 1; b >>= 1) {
            uint32_t j = index + b;
            if (j < n_) {
                uint32_t next = prefix + tree_[j];
                bool take = next * range <= offset;
                prefix = take ? next : prefix;
                index = take ? j : index;
            }
        }
        uint32_t symbol = index + 1;
        if (symbol >= n_) symbol = n_ - 1;  // only on inconsistent input
        *cumLow = prefix;
        return symbol;
    }

    void update(uint32_t s) {
        freq_[s] += increment_;
        if (s == 0) {
            tree_[0] += increment_;
        } else {
            for (uint32_t i = s; i < n_; i += i & (0u - i)) tree_[i] += increment_;
        }
        total_ += increment_;
        if (total_ > limit_) halve();
    }

  private:
    void halve() {
        total_ = 0;
        for (uint32_t i = 0; i < n_; ++i) {
            freq_[i] -= freq_[i] / 2;
            total_ += freq_[i];
        }
        rebuild();
    }

    void rebuild() {
        tree_[0] = freq_[0];
        for (uint32_t i = 1; i < n_; ++i) tree_[i] = freq_[i];
        for (uint32_t i = 1; i < n_; ++i) {
            uint32_t parent = i + (i & (0u - i));
            if (parent < n_) tree_[parent] += tree_[i];
        }
    }

    void release() {
        alignedFree(freq_);
        freq_ = tree_ = nullptr;
        n_ = 0;
    }

    uint32_t n_ = 0;
    uint32_t increment_ = 0;
    uint32_t limit_ = 0;
    uint32_t total_ = 0;
    uint32_t topBit_ = 0;
    uint32_t* freq_ = nullptr;
    uint32_t* tree_ = nullptr;
};

// Two-symbol counts of BitModel.
struct BitCounts {
    uint32_t freq0 = 0, freq1 = 0, increment = 0, total = 0, limit = 0;
    void reset() {
        freq0 = freq1 = increment;
        total = 2 * increment;
    }
    void update(uint32_t bit) {
        if (bit)
            freq1 += increment;
        else
            freq0 += increment;
        grow();
    }
    void grow() {
        total += increment;
        if (total > limit) {
            freq0 -= freq0 / 2;
            freq1 -= freq1 / 2;
            total = freq0 + freq1;
        }
    }
};

}  // namespace zbx
