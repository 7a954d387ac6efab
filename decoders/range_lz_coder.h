// The range decoder and models of method 7's decoding loop: the coder's
// state is a value the loop keeps in registers, and the per-symbol steps are
// inlined into it. Same arithmetic as RangeDecoder and the adaptive models,
// damaged data included.
#pragma once

#include <cstdint>

#include "decoders/bit_input.h"
#include "decoders/frequency_table.h"
#include "decoders/range_decoder.h"

namespace zbx::rangelz {

// x / d for the totals of method 7's models (2 to 1,031: limit 1,023 plus the
// largest increment 8) by a multiply: with c = ceil(2^64 / d) = (2^64 + e) / d,
// 0 <= e < d, x * c / 2^64 = x / d + x * e / (d * 2^64), and the second term
// is below 2^-32 < 1 / d for every 32-bit x, while x / d is at most
// 1 - 1 / d below the next integer: the floor of the product is x / d
// exactly. Only where a 64 x 64 multiply is one instruction.
class TotalDivisor {
  public:
    static constexpr uint32_t kLargest = 1031;
#if defined(__SIZEOF_INT128__)
    [[gnu::cold]] void fill() {
        for (uint32_t d = 2; d <= kLargest; ++d) reciprocal_[d] = ~uint64_t(0) / d + 1;
    }
    uint32_t divide(uint32_t x, uint32_t d) const {
        if (d - 2 <= kLargest - 2) [[likely]]
            return uint32_t((unsigned __int128)x * reciprocal_[d] >> 64);
        return x / d;
    }

  private:
    uint64_t reciprocal_[kLargest + 1] = {};
#else
    void fill() {}
    static uint32_t divide(uint32_t x, uint32_t d) {
        return x / d;
    }
#endif
};

// A literal's nibble counts: 16 symbols whose sums up to each symbol fill
// half a cache line (the table's total is the last sum). The increment and
// limit belong to the model set.
struct NibbleCounts {
    alignas(32) uint16_t upTo[16];

    void reset(uint32_t increment) {
        for (uint32_t i = 0; i < 16; ++i) upTo[i] = uint16_t((i + 1) * increment);
    }
    uint32_t total() const { return upTo[15]; }

    // The symbol whose sums hold count c (c < total).
    uint32_t find(uint32_t c) const {
#if defined(__SSE2__)
        // Lane 15 (the total) is always above c.
        return uint32_t(__builtin_ctz(sumsAbove(upTo, c)));
#else
        uint32_t symbol = 0;
        while (upTo[symbol] <= c) ++symbol;
        return symbol;
#endif
    }

    void update(uint32_t s, uint32_t increment, uint32_t limit) {
        addToSumsFrom(upTo, s, increment);
        if (upTo[15] > limit) halve();
    }

    // Every count f becomes f - floor(f / 2), as FrequencyTable halves.
    [[gnu::cold]] void halve() {
        uint32_t below = 0, sum = 0;
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t f = upTo[i] - below;
            below = upTo[i];
            sum += f - f / 2;
            upTo[i] = uint16_t(sum);
        }
    }
};
static_assert(sizeof(NibbleCounts) == 32);

// One ByteModel's counts: the high nibble, then one table per high nibble.
struct LiteralCounts {
    NibbleCounts high;
    NibbleCounts low[16];
    void reset(uint32_t increment) {
        high.reset(increment);
        for (NibbleCounts& t : low) t.reset(increment);
    }
};

// The range decoder's state as a value (16 bytes: passed and returned in two
// registers). `damaged`: a model met a count at or above its total (the
// engine's error is due); `broken`: the interval became empty. Either makes
// the loop look at the engine's error.
struct Coder {
    uint32_t low, code, range;
    bool damaged, broken;

    static Coder of(const RangeDecoder& d) {
        return {d.low(), d.code(), d.range(), false, d.corrupt()};
    }

    [[gnu::always_inline]] void normalize(BitInput& bits) {
        for (;;) {
            if (range == 0) [[unlikely]] {
                broken = true;  // a zero interval would shift forever
                return;
            }
            if ((low ^ (low + range)) < RangeDecoder::kTop) {
                shift(bits);
            } else if (range < RangeDecoder::kBottom) {
                range = (0u - low) & (RangeDecoder::kBottom - 1);
                shift(bits);
            } else {
                return;
            }
        }
    }
    void shift(BitInput& bits) {
        code = (code << 8) | bits.getBits(8);
        low <<= 8;
        range <<= 8;
    }
    void consume(uint32_t cumLow, uint32_t freq, BitInput& bits) {
        low += cumLow * range;
        range *= freq;
        normalize(bits);
    }

    // BitModel's decode; a damaged count gives 0.
    [[gnu::always_inline]] uint32_t decodeBit(BitCounts& c, const TotalDivisor& divisor,
                                              BitInput& bits) {
        uint32_t r = divisor.divide(range, c.total);
        range = r;
        uint32_t offset = code - low;
        // With r = 0 both tests fail: damaged.
        if (offset < c.freq0 * r) {
            consume(0, c.freq0, bits);
            c.update(0);
            return 0;
        }
        if (offset < (c.freq0 + c.freq1) * r) [[likely]] {
            consume(c.freq0, c.freq1, bits);
            c.update(1);
            return 1;
        }
        damaged = true;
        c.grow();  // the total still grows, as on the other two paths
        return 0;
    }

    // A nibble of a literal; a damaged count gives 0 without consuming.
    [[gnu::always_inline]] uint32_t decodeNibble(NibbleCounts& t, uint32_t increment,
                                                 uint32_t limit, const TotalDivisor& divisor,
                                                 BitInput& bits) {
        uint32_t total = t.total();
        uint32_t r = divisor.divide(range, total);
        range = r;
        uint32_t offset = code - low;
        if (r == 0 || offset >= total * r) [[unlikely]] {
            damaged = true;
            return 0;
        }
        uint32_t s = t.find(offset / r);
        uint32_t cumLow = s ? t.upTo[s - 1] : 0u;
        consume(cumLow, t.upTo[s] - cumLow, bits);
        t.update(s, increment, limit);
        return s;
    }

    // n equally likely bits (n <= 32), most significant first.
    uint32_t directBits(uint32_t n, BitInput& bits) {
        uint32_t result = 0;
        while (n--) {
            range >>= 1;
            if (range == 0) [[unlikely]] {
                broken = true;
                return result;
            }
            // 0 or 1 unless the data is damaged: no branch on the bit.
            uint32_t v = code - low;
            uint32_t b = v >= range;
            if (v - (range & (0u - b)) >= range) [[unlikely]]
                b = v / range;
            low += range * b;
            result = (result << 1) | b;
            normalize(bits);
        }
        return result;
    }
};

}  // namespace zbx::rangelz
