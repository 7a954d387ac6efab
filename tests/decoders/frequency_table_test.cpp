// The grouped cumulative counts against a plain model: the same frequencies,
// cumulative sums and searched symbols after every update and halving.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoders/frequency_table.h"

namespace zbx {
namespace {

// The reference model: one count per symbol and no grouping, with each sum worked out from scratch
// so that it shares no shortcuts with the table.
struct PlainCounts {
    std::vector<uint32_t> freq;
    uint32_t increment, limit, total;
    PlainCounts(uint32_t n, uint32_t inc, uint32_t lim)
        : freq(n, inc), increment(inc), limit(lim), total(n * inc) {}
    // Sums the counts below s and leaves out s itself, so symbol s owns the interval from
    // cumulative(s) up to cumulative(s) + freq[s].
    uint32_t cumulative(uint32_t s) const {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < s; ++i) sum += freq[i];
        return sum;
    }
    void update(uint32_t s) {
        freq[s] += increment;
        total += increment;
        if (total > limit) {
            total = 0;
            // Halving rounds up, 3 to 2 and 1 to 1, so a count never falls to zero and each symbol
            // keeps an interval. The total is rebuilt from the halved counts.
            for (auto& f : freq) total += f -= f / 2;
        }
    }
};

struct TableCase {
    uint32_t symbols, increment, limit;
};

class FrequencyTableAgainstPlain : public ::testing::TestWithParam<TableCase> {};

TEST_P(FrequencyTableAgainstPlain, SameCountsAndSymbols) {
    const TableCase c = GetParam();
    FrequencyTable table;
    ASSERT_TRUE(table.create(c.symbols, c.increment, c.limit));
    PlainCounts plain(c.symbols, c.increment, c.limit);
    std::mt19937 rng(c.symbols * 31 + c.increment);
    for (int step = 0; step < 3000; ++step) {
        // Skewed towards a few symbols, as residuals and literals are.
        uint32_t s = rng() % 4 ? rng() % (c.symbols < 5 ? c.symbols : 5) : rng() % c.symbols;
        // Odd steps mirror the symbol, so the skew loads both ends of the table.
        if (step % 2) s = c.symbols - 1 - s;
        table.update(s);
        plain.update(s);
        ASSERT_EQ(table.total(), plain.total) << step;
        for (int probe = 0; probe < 4; ++probe) {
            uint32_t t = rng() % c.symbols;
            ASSERT_EQ(table.frequency(t), plain.freq[t]);
            ASSERT_EQ(table.cumulative(t), plain.cumulative(t)) << step << " " << t;
            // Every symbol is found at both ends of its interval, scaled.
            const uint32_t range =
                1 +
                rng() % ((0xFFFFFFFFu / plain.total) < 70000 ? (0xFFFFFFFFu / plain.total) : 70000);
            const uint32_t low = plain.cumulative(t);
            // The first and last offset of the interval: with low 6, frequency 3 and range 10
            // these are 60 and 89. The range is capped at 0xFFFFFFFF / total so that the products
            // fit in 32 bits.
            for (uint32_t offset : {low * range, (low + plain.freq[t]) * range - 1}) {
                // Starts at a value no sum here reaches, so a search that leaves it unset fails
                // the check.
                uint32_t cumLow = ~0u;
                ASSERT_EQ(table.findScaled(offset, range, &cumLow), t) << step << " " << offset;
                ASSERT_EQ(cumLow, low);
            }
            uint32_t cumLow = ~0u;
            ASSERT_EQ(table.find(low + plain.freq[t] - 1, &cumLow), t);
        }
    }
    table.reset();
    EXPECT_EQ(table.total(), c.symbols * c.increment);
    EXPECT_EQ(table.cumulative(c.symbols - 1), (c.symbols - 1) * c.increment);
}

// In 3000 steps the 54-symbol case reaches only 864 + 48,000 = 48,864 and the 257-symbol case
// 3,257, so these two run without a halving; the other cases pass their limits.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FrequencyTableAgainstPlain,
    ::testing::Values(TableCase{1, 3, 100}, TableCase{2, 1, 60}, TableCase{3, 8, 4096},
                      TableCase{9, 8, 1023}, TableCase{16, 1, 511}, TableCase{16, 2, 511},
                      // 16 symbols past the whole sums' 15-bit limit
                      TableCase{16, 16, 40000}, TableCase{16, 24, 16384}, TableCase{17, 8, 4096},
                      TableCase{25, 4, 8000}, TableCase{54, 16, 65536}, TableCase{256, 8, 4096},
                      TableCase{257, 1, 1u << 20}, TableCase{300, 32, 1u << 16}));

}  // namespace
}  // namespace zbx
