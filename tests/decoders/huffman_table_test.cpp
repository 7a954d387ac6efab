/*
 * Tests the decoding table together with the writer's code builder. A table is created for a
 * number of symbols and a longest code length, its lengths are filled in, and build() either
 * accepts them or refuses the set. Accepted tables are checked by direct lookup and by decoding a
 * stream written with the writer's codes, and lengths from the builder must be accepted even for
 * extreme counts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "decoders/huffman_table.h"
#include "tests/support/lz_test_support.h"
#include "writer/bit_writer.h"
#include "writer/lz_huffman_builder.h"

namespace zbx {
namespace {

struct BuildCase {
    const char* what;
    uint32_t bits;
    std::vector<uint32_t> lengths;
    bool valid;
};

class HuffmanBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(HuffmanBuild, AcceptsOnlyCompleteCodes) {
    const BuildCase& c = GetParam();
    HuffmanTable t;
    ASSERT_TRUE(t.create(uint32_t(c.lengths.size()), c.bits));
    for (size_t i = 0; i < c.lengths.size(); ++i) t.lengths()[i] = c.lengths[i];
    EXPECT_EQ(t.build(), c.valid) << c.what;
}

// A code is complete when the sum of 2^-length over its used symbols is exactly 1. Lengths 1 2 3 3
// give 1/2 + 1/4 + 1/8 + 1/8 = 1, 1 2 3 gives 7/8 and 1 1 2 gives 5/4. The set 1 2 4 4 3 does add
// up to 1 but is refused because 4 exceeds the table's 3 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HuffmanBuild,
    ::testing::Values(
        BuildCase{"all zero", 7, {0, 0, 0, 0}, false},
        BuildCase{"one used symbol", 7, {0, 1, 0, 0}, false},
        BuildCase{"two of length 1", 7, {1, 0, 1, 0}, true},
        BuildCase{"incomplete", 3, {1, 2, 3, 0}, false},
        BuildCase{"over-subscribed", 3, {1, 1, 2, 0}, false},
        BuildCase{"length above n", 3, {1, 2, 4, 4, 3}, false},
        BuildCase{"1 2 3 3", 3, {1, 2, 3, 3}, true},
        BuildCase{"full 15-bit", 15, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, true},
        BuildCase{"length 16", 15, {1, 16, 16, 0}, false}));

TEST(HuffmanTable, CanonicalLookupOfTheExample) {
    HuffmanTable t;
    ASSERT_TRUE(t.create(4, 3));
    const uint32_t lengths[] = {1, 2, 3, 3};
    for (int i = 0; i < 4; ++i) t.lengths()[i] = lengths[i];
    ASSERT_TRUE(t.build());
    // The codes are 0, 10, 110 and 111. A code of length L fills 2^(3 - L) entries, so symbol 0
    // takes indexes 0 to 3, symbol 1 takes 4 and 5, and the last two take one each.
    const uint32_t expected[8] = {0, 0, 0, 0, 1, 1, 2, 3};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(t.symbolAt(i), expected[i]) << i;
}

// The writer's codes must decode through the table to the same symbols.
TEST(HuffmanTable, WriterCodesDecodeBack) {
    std::vector<uint32_t> freq(311, 0);
    auto data = test::textSample(20000);
    for (uint8_t b : data) freq[b]++;
    freq[300] = 1;
    freq[310] = 3;
    auto lengths = buildCodeLengths(freq, 15);
    auto codes = canonicalCodes(lengths);
    HuffmanTable t;
    ASSERT_TRUE(t.create(311, 15));
    for (size_t i = 0; i < 311; ++i) t.lengths()[i] = lengths[i];
    ASSERT_TRUE(t.build());
    BitWriter w;
    std::vector<uint32_t> symbols(data.begin(), data.begin() + 5000);
    symbols.push_back(300);
    symbols.push_back(310);
    for (uint32_t s : symbols) w.putBits(codes[s], lengths[s]);
    test::MemorySource src;
    src.set(w.finish());
    auto in = std::make_unique<BitInput>(&src);
    in->startBits();
    for (uint32_t s : symbols) ASSERT_EQ(t.decode(*in), s);
}

TEST(HuffmanLengths, LimitedAndCompleteForSkewedCounts) {
    std::vector<uint32_t> freq(54);
    uint32_t f = 1;
    // The counts double from 1 to 2^30 and then stay there. Without a limit the rarest symbols
    // would get codes far longer than 15 bits.
    for (auto& x : freq) x = f, f = f < (1u << 30) ? f * 2 : f;  // Fibonacci-like skew
    auto lengths = buildCodeLengths(freq, 15);
    HuffmanTable t;
    ASSERT_TRUE(t.create(54, 15));
    for (size_t i = 0; i < 54; ++i) {
        EXPECT_LE(lengths[i], 15);
        t.lengths()[i] = lengths[i];
    }
    EXPECT_TRUE(t.build());
}

// build() refuses a code with no used symbol or just one, so the builder has to give lengths to
// symbols that never occur.
TEST(HuffmanLengths, EmptyAndSingleGetAValidCode) {
    for (int used : {0, 1}) {
        std::vector<uint32_t> freq(25, 0);
        if (used) freq[7] = 100;
        auto lengths = buildCodeLengths(freq, 15);
        HuffmanTable t;
        ASSERT_TRUE(t.create(25, 15));
        for (size_t i = 0; i < 25; ++i) t.lengths()[i] = lengths[i];
        EXPECT_TRUE(t.build()) << used;
        if (used) {
            EXPECT_GT(lengths[7], 0);
        }
    }
}

}  // namespace
}  // namespace zbx
