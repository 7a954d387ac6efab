// Two positions searched at once give what two searches one after the other
// give: the same matches, and the same trees for every later position.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "writer/range_lz_match_finder.h"

namespace zbx {
namespace {

// Text-like runs, long zero runs, copies from far back and noise, so trees
// get deep, shallow, cut and wrapped around the window.
std::vector<uint8_t> mixedData(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> data;
    const std::string words[] = {"call ", "mov eax, ", "return ", std::string(4, '\0'),
                                 "\xE8\x10\x20"};
    while (data.size() < size) {
        switch (rng() % 4) {
            case 0:
                for (int i = 0; i < 20; ++i) {
                    const std::string& w = words[rng() % 5];
                    data.insert(data.end(), w.begin(), w.end());
                }
                break;
            case 1:
                data.insert(data.end(), rng() % 600, 0);
                break;
            case 2:
                if (data.size() > 10) {
                    size_t from = rng() % data.size();
                    // The length is capped so that the copy ends within the bytes present before
                    // it began. Indexing stays valid when push_back reallocates.
                    size_t n = std::min<size_t>(rng() % 400, data.size() - from);
                    for (size_t i = 0; i < n; ++i) data.push_back(data[from + i]);
                }
                break;
            default:
                for (int i = rng() % 200; i > 0; --i) data.push_back(uint8_t(rng()));
        }
    }
    // The last piece usually overshoots, so the surplus is cut off here.
    data.resize(size);
    return data;
}

struct TwoAtOnceCase {
    uint32_t window, nice, depth;
};

class FinderTwoAtOnce : public ::testing::TestWithParam<TwoAtOnceCase> {};

// Both finders get the same data and the same pieces, but one only searches single positions while
// two mixes pairs and singles. Since each search also updates the trees, a wrong update shows up
// as a difference at some later position.
TEST_P(FinderTwoAtOnce, FindsWhatTwoSearchesFind) {
    const TwoAtOnceCase& c = GetParam();
    const std::vector<uint8_t> data = mixedData(300000, c.window + c.nice);
    rangelz::MatchFinder one, two;
    one.create(c.window, c.nice, c.depth);
    two.create(c.window, c.nice, c.depth);
    std::vector<rangelz::Match> a(rangelz::MatchFinder::kMaxMatches + 8),
        b(rangelz::MatchFinder::kMaxMatches + 8), b2(rangelz::MatchFinder::kMaxMatches + 8);
    // An ASSERT inside the lambda leaves only the lambda, so the loop below has to ask for a fatal
    // failure itself. The expected matches are always read from a.
    auto same = [&](size_t pos, uint32_t n, uint32_t m, const std::vector<rangelz::Match>& got) {
        ASSERT_EQ(n, m) << "at " << pos;
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(a[i].length, got[i].length) << "at " << pos << ", match " << i;
            ASSERT_EQ(a[i].distance, got[i].distance) << "at " << pos << ", match " << i;
        }
    };
    std::mt19937 rng(5);
    size_t pos = 0;
    while (pos < data.size()) {
        // The data grows in pieces, some shorter than the nice length.
        const size_t end =
            std::min(data.size(), pos + 1 + (rng() % 4 ? rng() % 20000 : rng() % 40));
        one.setBuffer(data.data(), end);
        two.setBuffer(data.data(), end);
        while (pos < end) {
            // A pair needs pos + 1 inside the current piece. About one search in eight stays
            // single, which also shifts pairs between even and odd positions.
            if (pos + 1 < end && rng() % 8 != 0) {
                uint32_t secondCount = 0;
                const uint32_t n = two.findTwo(pos, b.data(), b2.data(), secondCount);
                // Each comparison has to finish before the next find overwrites a.
                same(pos, one.find(pos, a.data()), n, b);
                same(pos + 1, one.find(pos + 1, a.data()), secondCount, b2);
                pos += 2;
            } else {
                // The order in which arguments are evaluated is unspecified, which does no harm
                // here: the two calls use different finders and different output buffers.
                same(pos, one.find(pos, a.data()), two.find(pos, b.data()), b);
                ++pos;
            }
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// The 300,000 bytes pass the 4 KiB window about 73 times, while the 1 MiB window holds them all.
INSTANTIATE_TEST_SUITE_P(Windows, FinderTwoAtOnce,
                         ::testing::Values(TwoAtOnceCase{1u << 12, 8, 4},
                                           TwoAtOnceCase{1u << 12, 64, 32},
                                           TwoAtOnceCase{1u << 16, 273, 16},
                                           TwoAtOnceCase{1u << 20, 32, 48}));

}  // namespace
}  // namespace zbx
