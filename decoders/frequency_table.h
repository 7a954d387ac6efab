// Adaptive counts over N symbols: tables of up to 16 symbols keep their
// cumulative sums whole (one vector compare finds a symbol), larger ones a
// Fenwick tree. Shared by the decoding models and the writer's matching
// encoders, so both sides adapt identically.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/shared_helpers.h"

namespace zbx {

// Sixteen running sums of 16 bits (aligned to 16 bytes), as small frequency
// tables keep them: the sums from symbol s on gain an increment, and the
// lanes whose sum is above a count, one bit per lane.
inline void addToSumsFrom(uint16_t* upTo, uint32_t s, uint32_t increment) {
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(int16_t(int32_t(s) - 1));
    const __m128i add = _mm_set1_epi16(int16_t(increment));
    __m128i* lanes = reinterpret_cast<__m128i*>(upTo);
    const __m128i low = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i high = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
    lanes[0] = _mm_add_epi16(lanes[0], _mm_and_si128(_mm_cmpgt_epi16(low, first), add));
    lanes[1] = _mm_add_epi16(lanes[1], _mm_and_si128(_mm_cmpgt_epi16(high, first), add));
#else
    for (uint32_t i = s; i < 16; ++i) upTo[i] = uint16_t(upTo[i] + increment);
#endif
}

#if defined(__SSE2__)
inline uint32_t sumsAbove(const uint16_t* upTo, uint32_t count) {
    const __m128i c = _mm_set1_epi16(int16_t(count));
    const __m128i* sums = reinterpret_cast<const __m128i*>(upTo);
    return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(
        _mm_cmpgt_epi16(_mm_load_si128(sums), c), _mm_cmpgt_epi16(_mm_load_si128(sums + 1), c))));
}
#endif

class FrequencyTable {
  public:
    // Largest table kept as whole cumulative sums, and the largest limit
    // whose sums fit its 16-bit lanes (compared as signed).
    static constexpr uint32_t kSmallSymbols = 16;
    static constexpr uint32_t kSmallLimit = 32767;

    FrequencyTable() = default;
    FrequencyTable(const FrequencyTable&) = delete;
    FrequencyTable& operator=(const FrequencyTable&) = delete;
    ~FrequencyTable() { release(); }

    // false when memory is short.
    bool create(uint32_t symbols, uint32_t increment, uint32_t limit) {
        release();
        if (symbols > 0xFFFFu) return false;
        n_ = uint16_t(symbols);
        increment_ = increment;
        limit_ = limit;
        // Sums reach limit + increment before a halving.
        small_ = symbols >= 1 && symbols <= kSmallSymbols &&
                 uint64_t(limit) + increment <= kSmallLimit &&
                 uint64_t(symbols) * increment <= kSmallLimit;
        if (!small_) {
            // Both arrays in one block: a symbol's decode touches both, so
            // they share cache lines.
            freq_ = static_cast<uint32_t*>(alignedAlloc(2 * symbols * sizeof(uint32_t)));
            if (!freq_) {
                n_ = 0;
                return false;
            }
            treeLevels_ = 0;
            while ((1u << treeLevels_) < n_) ++treeLevels_;
        }
        reset();
        return true;
    }

    void reset() {
        if (small_) {
            for (uint32_t i = 0; i < kSmallSymbols; ++i)
                upTo_[i] = uint16_t((i < n_ ? i + 1 : n_) * increment_);
            total_ = n_ * increment_;
            return;
        }
        for (uint32_t i = 0; i < n_; ++i) freq_[i] = increment_;
        total_ = n_ * increment_;
        rebuild();
    }

    uint32_t symbols() const { return n_; }
    uint32_t total() const { return total_; }
    uint32_t frequency(uint32_t s) const {
        if (small_) return uint32_t(upTo_[s]) - (s ? upTo_[s - 1] : 0u);
        return freq_[s];
    }

    // Sum of the frequencies of the symbols below s.
    uint32_t cumulative(uint32_t s) const {
        if (s == 0) return 0;
        if (small_) return upTo_[s - 1];
        uint32_t sum = freq_[0];
        for (uint32_t i = s - 1; i > 0; i -= i & (0u - i)) sum += tree()[i];
        return sum;
    }

    // The symbol whose interval holds c (c < total); cumLow receives its start.
    uint32_t find(uint32_t c, uint32_t* cumLow) const {
        if (small_) return findSmall(c, cumLow);
        if (c < freq_[0]) {
            *cumLow = 0;
            return 0;
        }
        uint32_t t = c - freq_[0] + 1;
        uint32_t index = 0;
        uint32_t prefix = 0;
        for (uint32_t b = (1u << treeLevels_) >> 1; b >= 1; b >>= 1) {
            uint32_t j = index + b;
            if (j < n_) {
                uint32_t v = tree()[j];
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

    // As find() for the count floor(offset / range): offset < total * range
    // must hold (the caller's range check).
    uint32_t findScaled(uint32_t offset, uint32_t range, uint32_t* cumLow) const {
        // The whole sums are searched by their count; the tree compares
        // scaled sums instead, which spares a division per step.
        if (small_) return findSmall(offset / range, cumLow);
        uint32_t prefix = freq_[0];
        if (offset < prefix * range) {
            *cumLow = 0;
            return 0;
        }
        uint32_t index = 0;
        for (uint32_t b = (1u << treeLevels_) >> 1; b >= 1; b >>= 1) {
            uint32_t j = index + b;
            if (j < n_) {
                uint32_t next = prefix + tree()[j];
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
        total_ += increment_;
        if (small_) {
            addFrom(s);
            if (total_ > limit_) halveSmall();
            return;
        }
        freq_[s] += increment_;
        if (s == 0) {
            tree()[0] += increment_;
        } else {
            for (uint32_t i = s; i < n_; i += i & (0u - i)) tree()[i] += increment_;
        }
        if (total_ > limit_) halve();
    }

  private:
    // Symbols whose sum up to and including them is at most c come before
    // the one that holds c; the sums rise, so counting them finds it.
    uint32_t findSmall(uint32_t c, uint32_t* cumLow) const {
#if defined(__SSE2__)
        uint32_t above = sumsAbove(upTo_, c < kSmallLimit ? c : kSmallLimit);
        // Lanes past the last symbol count as above.
        uint32_t symbol = uint32_t(__builtin_ctz(above | (0xFFFFu << (n_ - 1))));
#else
        uint32_t symbol = 0;
        while (symbol + 1 < n_ && upTo_[symbol] <= c) ++symbol;
#endif
        *cumLow = symbol ? upTo_[symbol - 1] : 0u;
        return symbol;
    }

    void addFrom(uint32_t s) {
        // Lanes past the last symbol gain it too; nothing reads them.
        addToSumsFrom(upTo_, s, increment_);
    }

    void halveSmall() {
        uint32_t below = 0;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < n_; ++i) {
            uint32_t f = upTo_[i] - below;
            below = upTo_[i];
            sum += f - f / 2;
            upTo_[i] = uint16_t(sum);
        }
        for (uint32_t i = n_; i < kSmallSymbols; ++i) upTo_[i] = uint16_t(sum);
        total_ = sum;
    }

    void halve() {
        total_ = 0;
        for (uint32_t i = 0; i < n_; ++i) {
            freq_[i] -= freq_[i] / 2;
            total_ += freq_[i];
        }
        rebuild();
    }

    void rebuild() {
        tree()[0] = freq_[0];
        for (uint32_t i = 1; i < n_; ++i) tree()[i] = freq_[i];
        for (uint32_t i = 1; i < n_; ++i) {
            uint32_t parent = i + (i & (0u - i));
            if (parent < n_) tree()[parent] += tree()[i];
        }
    }

    uint32_t* tree() const {
        return freq_ + n_;
    }

    void release() {
        if (!small_) alignedFree(freq_);
        small_ = false;
        freq_ = nullptr;
        n_ = 0;
    }

    // Small tables keep upTo_[i], the sum of the frequencies of symbols
    // 0..i; larger ones a block of n frequencies, then the tree's n sums.
    // The literal models are many: one table is 48 bytes.
    union {
        alignas(16) uint16_t upTo_[kSmallSymbols];
        uint32_t* freq_ = nullptr;
    };
    uint32_t total_ = 0;
    uint32_t increment_ = 0;
    uint32_t limit_ = 0;
    uint16_t n_ = 0;
    uint8_t treeLevels_ = 0;  // the tree spans 2^treeLevels_ sums
    bool small_ = false;
};
// The literal models are 8,704 tables: keep each within 48 bytes.
static_assert(sizeof(FrequencyTable) <= 48);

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
