// Solid method 7 runs: the match finder across entry ends, where the next
// entry's bytes arrive only after the previous entry has been coded, and a
// set of real files that once decoded to a CRC error.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/range_lz_harness.h"
#include "tests/support/range_lz_samples.h"
#include "writer/range_lz_encoder.h"
#include "writer/range_lz_match_finder.h"

namespace zbx::test {
namespace {

// Tests matching across the ends of solid entries, first in the match finder alone and then
// through encoder and decoder. The finder tests extend the buffer with setBuffer as entries arrive
// and pass each position in order to find or skip, so the finder works near an end it cannot see
// beyond. One checks random entry sizes against the bytes themselves, another a known repeat just
// across a boundary. The last one runs a fixed set of files through every level, with encoder and
// decoder state carried from file to file.
struct FinderCase {
    const char* name;
    uint32_t nice;
    uint32_t depth;
    uint32_t window;
};

class FinderAcrossEntries : public ::testing::TestWithParam<FinderCase> {};

// Data that repeats itself in pieces shorter and longer than the nice length,
// cut into entries of very different sizes, many shorter than that length.
std::vector<uint8_t> repetitiveText(size_t n) {
    std::vector<uint8_t> text = textLike(n / 2, 11);
    std::vector<uint8_t> v;
    std::mt19937 rng(5);
    while (v.size() < n) {
        // The text must be longer than 600 bytes, or this unsigned difference is zero or wraps. It
        // also keeps the longest piece, 600 bytes, inside the text.
        size_t from = rng() % (text.size() - 600);
        size_t len = 1 + rng() % 600;
        v.insert(v.end(), text.begin() + ptrdiff_t(from), text.begin() + ptrdiff_t(from + len));
        // A stray byte after about one piece in four ends matches that would otherwise run on.
        if (rng() % 4 == 0) v.push_back(uint8_t(rng()));
    }
    v.resize(n);
    return v;
}

TEST_P(FinderAcrossEntries, ReportsOnlyMatchesTheBytesHave) {
    const FinderCase& c = GetParam();
    std::vector<uint8_t> data = repetitiveText(400000);
    rangelz::MatchFinder finder;
    finder.create(c.window, c.nice, c.depth);
    std::vector<rangelz::Match> matches(rangelz::MatchFinder::kMaxMatches + 8);
    std::mt19937 rng(9);
    size_t pos = 0, bad = 0;
    while (pos < data.size() && bad == 0) {
        // Two in three entries are shorter than about twice the nice length: with 8 they have 1 to
        // 16 bytes. Many positions therefore come up before a full nice length of bytes is
        // available.
        size_t entry = rng() % 3 == 0 ? rng() % 8000 : rng() % (2 * c.nice);
        size_t end = std::min(data.size(), pos + 1 + entry);
        finder.setBuffer(data.data(), end);
        for (; pos < end; ++pos) {
            if (rng() % 3 == 0) {
                // Skipped positions report nothing but can still be the source of later matches,
                // so skip and find have to work together on the same state.
                finder.skip(pos);
                continue;
            }
            uint32_t n = finder.find(pos, matches.data());
            uint32_t previous = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const rangelz::Match& m = matches[i];
                // Lengths must rise strictly from match to match, stay within the entry and reach
                // back no further than the window or the start of the data. These bounds come
                // first so that the byte comparison stays inside the data. Source and target may
                // overlap: distance 1 and length 5 at 100 compares 100 to 104 with 99 to 103.
                bool ok = m.length > previous && m.length <= end - pos && m.distance >= 1 &&
                          m.distance <= std::min<size_t>(pos, c.window) &&
                          std::equal(data.begin() + ptrdiff_t(pos),
                                     data.begin() + ptrdiff_t(pos + m.length),
                                     data.begin() + ptrdiff_t(pos - m.distance));
                if (!ok) {
                    ADD_FAILURE() << "at " << pos << ": length " << m.length << ", distance "
                                  << m.distance;
                    ++bad;
                }
                previous = m.length;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, FinderAcrossEntries,
                         ::testing::Values(FinderCase{"fast", 8, 4, 1u << 20},
                                           FinderCase{"normal", 48, 24, 1u << 22},
                                           FinderCase{"best", 273, 128, 1u << 25},
                                           FinderCase{"smallWindow", 64, 32, 1u << 15}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FinderAcrossEntriesTest, FindsTheTailOfTheEntryBefore) {
    // The last positions of an entry join the tree once the next entry's
    // bytes are there; until then (a next entry shorter than the nice
    // length) they are still found, compared directly.
    for (size_t nextSize : {size_t(300), size_t(12)}) {
        std::vector<uint8_t> data = randomBytes(5000, 2);
        std::vector<uint8_t> tail(data.end() - 20, data.end());
        std::vector<uint8_t> next = randomBytes(nextSize, 3);
        std::copy(tail.begin(), tail.begin() + ptrdiff_t(std::min<size_t>(nextSize, 20)),
                  next.begin());
        data.insert(data.end(), next.begin(), next.end());
        rangelz::MatchFinder finder;
        // With a nice length of 64, a next entry of 300 bytes is long enough for the tail
        // positions to join the tree, and one of 12 is not.
        finder.create(1u << 16, 64, 32);
        std::vector<rangelz::Match> matches(rangelz::MatchFinder::kMaxMatches + 8);
        // The next entry is already in memory, but the finder is told of the first 5000 bytes only
        // until the second setBuffer call.
        finder.setBuffer(data.data(), 5000);
        for (size_t pos = 0; pos < 5000; ++pos) finder.find(pos, matches.data());
        finder.setBuffer(data.data(), data.size());
        uint32_t n = finder.find(5000, matches.data());
        ASSERT_GT(n, 0u) << nextSize;
        // Lengths rise, so the last match is the longest. The next entry opens with the 20 bytes
        // right before it, hence distance 20, and length 20 or, for the short entry, 12.
        EXPECT_EQ(matches[n - 1].distance, 20u) << nextSize;
        EXPECT_EQ(matches[n - 1].length, std::min<size_t>(nextSize, 20)) << nextSize;
    }
}

std::vector<uint8_t> readFixture(const std::string& name) {
    std::ifstream in(std::string(ZOBRIX_SOURCE_DIR) + "/tests/support/fixtures/solid-vim/" + name,
                     std::ios::binary);
    // Binary mode keeps line ends as they are. A file that cannot be opened yields an empty
    // vector, which the caller checks for.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SolidVimFilesTest, EveryLevelDecodesEveryEntry) {
    const char* names[] = {"pcap.vim", "php.vim", "phtml.vim", "pli.vim", "ppwiz.vim"};
    std::vector<std::vector<uint8_t>> files;
    for (const char* name : names) {
        files.push_back(readFixture(name));
        ASSERT_FALSE(files.back().empty()) << name;
    }
    for (int level = 1; level <= 9; ++level) {
        EncoderSettings settings;
        settings.method = 7;
        settings.level = level;
        settings.solid = true;
        rangelz::RangeLzEncoder encoder(settings);
        ASSERT_TRUE(encoder.ready());
        // Encoder and rig are new for each level but shared by all files of that level, since
        // every file after the first continues the state of the one before.
        RangeLzRig rig;
        for (size_t i = 0; i < files.size(); ++i) {
            EncodedEntry out;
            std::string error;
            // Stops the test on failure, because the files after a failed one would continue from
            // a state the decoder does not have.
            ASSERT_TRUE(
                encoder.encode(files[i].data(), files[i].size(), names[i], i > 0, out, error))
                << error;
            DecodeResult r =
                rig.decode(out.packed, files[i].size(), 1u << (15 + out.windowSelector), i > 0,
                           out.hasFilterHeader);
            EXPECT_EQ(r.error, kOk) << "level " << level << ", " << names[i];
            EXPECT_EQ(r.crc, crcOf(files[i])) << "level " << level << ", " << names[i];
        }
    }
}

}  // namespace
}  // namespace zbx::test
