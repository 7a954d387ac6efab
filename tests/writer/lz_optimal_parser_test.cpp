// Level 9 of methods 1 to 4 (the near-optimal parser): what it writes decodes
// back, in solid chains and across multimedia stretches, it is the same bytes
// every time, and it is smaller than the lazy parser of level 8.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lz_round_trip.h"
#include "tests/support/lz_test_support.h"
#include "writer/lz_encoder.h"

namespace zbx {
namespace {

using test::roundTripData;
using test::settingsFor;

size_t packedSize(const std::vector<EncodedEntry>& v) {
    size_t n = 0;
    for (const auto& e : v) n += e.packed.size();
    return n;
}

// Real text: the syntax files kept as a solid-archive fixture.
std::vector<uint8_t> vimText() {
    std::vector<uint8_t> all;
    for (const char* name : {"php.vim", "pli.vim", "ppwiz.vim", "pcap.vim", "phtml.vim"}) {
        std::ifstream in(
            std::string(ZOBRIX_SOURCE_DIR) + "/tests/support/fixtures/solid-vim/" + name,
            std::ios::binary);
        all.insert(all.end(), std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

// Runs longer than the longest match, repeats at every kind of distance,
// literals between them.
std::vector<uint8_t> longRunsAndRepeats() {
    std::vector<uint8_t> v(40000, 0);
    auto text = test::textSample(20000, 3);
    v.insert(v.end(), text.begin(), text.end());
    v.insert(v.end(), 20000, 'x');
    for (int i = 0; i < 4; ++i) v.insert(v.end(), text.begin() + 100 * i, text.begin() + 9000);
    auto noise = test::randomBytes(3000, 9);
    v.insert(v.end(), noise.begin(), noise.end());
    v.insert(v.end(), noise.begin(), noise.end());
    return v;
}

class Level9 : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Level9, DecodesBackAndStaysTheSame) {
    const uint32_t method = GetParam();
    const std::vector<std::vector<uint8_t>> entries = {
        vimText(), test::x86Sample(150000, 4), longRunsAndRepeats(), test::randomBytes(70000), {},
        {'a'},     {'a', 'b', 'a', 'b', 'a'}};
    auto first = roundTripData(settingsFor(method, 9), lzTuningFor(method, 9), entries);
    auto again = roundTripData(settingsFor(method, 9), lzTuningFor(method, 9), entries);
    ASSERT_EQ(first.size(), again.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_TRUE(first[i].packed == again[i].packed) << "entry " << i;
}

TEST_P(Level9, SmallerThanTheLazyParser) {
    const uint32_t method = GetParam();
    for (const auto& data : {vimText(), test::x86Sample(300000, 5)}) {
        size_t best =
            packedSize(roundTripData(settingsFor(method, 9), lzTuningFor(method, 9), {data}));
        size_t lazy =
            packedSize(roundTripData(settingsFor(method, 8), lzTuningFor(method, 8), {data}));
        EXPECT_LT(double(best), 0.97 * double(lazy)) << "lazy " << lazy << " best " << best;
    }
}

TEST_P(Level9, SolidChainWithMultimediaBetween) {
    const uint32_t method = GetParam();
    auto tuning = lzTuningFor(method, 9);
    auto text = vimText();
    std::vector<std::vector<uint8_t>> entries = {{text.begin(), text.begin() + 30000},
                                                 test::waveSample(9000, 2, 16),
                                                 {text.begin(), text.begin() + 50000},
                                                 test::x86Sample(40000, 6),
                                                 {text.begin() + 20000, text.end()}};
    auto solid = roundTripData(settingsFor(method, 9, 1u << 20, true), tuning, entries);
    auto lone = roundTripData(settingsFor(method, 9, 1u << 20, false), tuning, entries);
    EXPECT_LT(packedSize(solid), packedSize(lone));
}

INSTANTIATE_TEST_SUITE_P(Methods, Level9, ::testing::Values(1u, 2u, 3u, 4u));

// Matches near the largest distance of every window class.
class Level9Windows : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Level9Windows, LongDistances) {
    const uint32_t window = GetParam();
    // A random block, zeros, the block again from near the window's far end.
    auto block = test::randomBytes(20000, window);
    std::vector<uint8_t> data = block;
    data.resize(window - 1000, 0);
    data.insert(data.end(), block.begin(), block.end());
    auto enc = roundTripData(settingsFor(4, 9, window), lzTuningFor(4, 9), {data});
    ASSERT_EQ(enc.size(), 1u);
    EXPECT_LT(enc[0].packed.size(), block.size() * 5 / 4);  // the repeat was found
}

INSTANTIATE_TEST_SUITE_P(Classes, Level9Windows,
                         ::testing::Values(32768u, 1u << 20, 2u << 20, 4u << 20, 8u << 20));

}  // namespace
}  // namespace zbx
