/*
 * Drives the encoder of methods 1 to 4 with generated data and checks that every entry decodes
 * back to the same bytes and CRC. A test picks settings and a tuning and hands its entries to
 * roundTrip, which does the comparing. To show that a case was really exercised, several tests
 * point tuning.usage at a local LzBlockUsage, which collects counts of symbols and block kinds; it
 * has to be set before roundTrip and read after it. Others look at the returned entries for packed
 * size, window selector or filter header. One encoder serves all entries of a call, so in solid
 * runs their order matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "lz_round_trip.h"
#include "tests/support/lz_test_support.h"
#include "writer/lz_encoder.h"

namespace zbx {
namespace {

using test::LzHarness;
using Entry = test::LzEntry;
using test::roundTrip;
using test::settingsFor;

// Random block repeated at a distance, with noise so repeat distances are used.
std::vector<uint8_t> repeatsAt(uint32_t distance, size_t copies, uint32_t seed = 5) {
    // Builds distance * (copies + 1) bytes: a random block, then copies of it, each byte taken
    // from exactly distance back. One byte in 97 is overwritten, which breaks a match off, and the
    // next one can resume at the same distance. repeatsAt(50000, 2) gives 150000 bytes.
    auto base = test::randomBytes(distance, seed);
    std::vector<uint8_t> v = base;
    auto noise = test::randomBytes(copies * distance / 64 + 16, seed + 1);
    size_t n = 0;
    for (size_t c = 0; c < copies; ++c) {
        for (size_t i = 0; i < base.size(); ++i) {
            v.push_back(v[v.size() - distance]);
            if (i % 97 == 50) v.back() = noise[n++ % noise.size()];
        }
    }
    return v;
}

struct MethodCase {
    uint32_t method;
    int level;
};

class MethodsAndLevels : public ::testing::TestWithParam<MethodCase> {};

TEST_P(MethodsAndLevels, TextBinaryAndTinyEntries) {
    auto [method, level] = GetParam();
    std::vector<Entry> entries = {
        {test::textSample(300000)}, {test::randomBytes(70000)}, {{}}, {{'a'}}, {{'a', 'b'}},
        {{'x', 'x', 'x'}},          {repeatsAt(40000, 3)}};
    roundTrip(settingsFor(method, level), lzTuningFor(method, level), entries);
}

INSTANTIATE_TEST_SUITE_P(All, MethodsAndLevels,
                         ::testing::Values(MethodCase{1, 1}, MethodCase{1, 5}, MethodCase{2, 5},
                                           MethodCase{3, 5}, MethodCase{4, 9}, MethodCase{4, 2}));

// Every distance class, with matches near the largest distance.
class WindowSizes : public ::testing::TestWithParam<uint32_t> {};

TEST_P(WindowSizes, LongDistances) {
    uint32_t window = GetParam();
    // The repeat lies at seven eighths of the window: for 32768 the distance is 28672 and the data
    // twice that, 57344 bytes.
    auto data = repeatsAt(window - window / 8, 1, window);
    auto tuning = lzTuningFor(2, 3);
    LzBlockUsage usage;
    tuning.usage = &usage;
    auto enc = roundTrip(settingsFor(2, 3, window), tuning, {{data}});
    ASSERT_EQ(enc.size(), 1u);
    // Selector 0 stands for 32768 and each step doubles it, so 8 MiB needs selector 8.
    EXPECT_EQ(1u << (15 + enc[0].windowSelector), window);
    // The first half is random and hardly shrinks, so finding the repeat brings the size to little
    // over half, while missing it leaves nearly all.
    EXPECT_LT(enc[0].packed.size(), data.size() * 3 / 4);  // the repeat was found
}

INSTANTIATE_TEST_SUITE_P(Classes, WindowSizes,
                         ::testing::Values(32768u, 1u << 16, 1u << 20, 2u << 20, 4u << 20,
                                           8u << 20));

// Forms and table modes the writer rarely picks, forced, each checked used.
struct ForcedCase {
    const char* what;
    std::function<void(LzEncoderTuning&)> set;
    // Looks at the counts after the round trip. Without it a forced form that the encoder ignored
    // would pass unnoticed, as the data would still decode.
    std::function<bool(const LzBlockUsage&)> used;
};

class ForcedForms : public ::testing::TestWithParam<ForcedCase> {};

TEST_P(ForcedForms, DecodeBack) {
    const ForcedCase& c = GetParam();
    auto tuning = lzTuningFor(3, 5);
    LzBlockUsage usage;
    tuning.usage = &usage;
    c.set(tuning);
    // One entry mixes text, repeats at distance 50000 and a run of 20000 equal bytes, so that
    // near, far and long matches all occur. The window of 1 MiB keeps the distance of 50000 in
    // reach.
    auto data = test::textSample(120000, 9);
    auto far = repeatsAt(50000, 2, 11);
    data.insert(data.end(), far.begin(), far.end());
    auto runs = std::vector<uint8_t>(20000, 'z');
    data.insert(data.end(), runs.begin(), runs.end());
    roundTrip(settingsFor(3, 5, 1u << 20), tuning, {{data}});
    EXPECT_TRUE(c.used(usage)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForcedForms,
    ::testing::Values(
        ForcedCase{"symbol 256", [](LzEncoderTuning& t) { t.parse.preferRepeatLast = true; },
                   [](const LzBlockUsage& u) { return u.symbols[256] > 0; }},
        ForcedCase{"symbol 257", [](LzEncoderTuning& t) { t.parse.preferByteBack = true; },
                   [](const LzBlockUsage& u) { return u.symbols[257] > 0; }},
        ForcedCase{"symbol 310 and rep length 24",
                   [](LzEncoderTuning& t) { t.block.longFormFrom257 = true; },
                   [](const LzBlockUsage& u) { return u.symbols[310] > 0 && u.repLength24 > 0; }},
        ForcedCase{"repeat distances above 32767", [](LzEncoderTuning&) {},
                   [](const LzBlockUsage& u) { return u.symbols[258] > 0; }},
        ForcedCase{"length 2 and 3 forms", [](LzEncoderTuning&) {},
                   [](const LzBlockUsage& u) {
                       // Symbols 262 to 269 are counted as the length 2 forms and 270 to 285 as
                       // the length 3 forms. The setter is empty, so the default choices must
                       // already use both.
                       uint64_t two = 0, three = 0;
                       for (int s = 262; s < 270; ++s) two += u.symbols[s];
                       for (int s = 270; s < 286; ++s) three += u.symbols[s];
                       return two > 0 && three > 0;
                   }},
        ForcedCase{"count 0 block", [](LzEncoderTuning& t) { t.block.countZero = true; },
                   [](const LzBlockUsage& u) { return u.zeroCountBlocks == 1; }},
        ForcedCase{"count 0 as the only block",
                   [](LzEncoderTuning& t) {
                       t.block.countZero = true;
                       t.blockOps = 32767;
                   },
                   [](const LzBlockUsage& u) { return u.zeroCountBlocks == 1; }},
        ForcedCase{"small blocks, tables kept between modes",
                   [](LzEncoderTuning& t) { t.blockOps = 700; },
                   [](const LzBlockUsage& u) { return u.preCodeBlocks + u.twoTableBlocks > 10; }},
        ForcedCase{"two tables threshold 0",
                   [](LzEncoderTuning& t) {
                       t.block.forceTwoTables = 1;
                       t.block.forceThreshold = 0;
                   },
                   [](const LzBlockUsage& u) { return u.twoTableBlocks > 0; }},
        ForcedCase{"two tables threshold 310",
                   [](LzEncoderTuning& t) {
                       t.block.forceTwoTables = 1;
                       t.block.forceThreshold = 310;
                   },
                   [](const LzBlockUsage& u) { return u.twoTableBlocks > 0; }},
        ForcedCase{"two tables threshold 511",
                   [](LzEncoderTuning& t) {
                       t.block.forceTwoTables = 1;
                       t.block.forceThreshold = 511;
                   },
                   [](const LzBlockUsage& u) { return u.twoTableBlocks > 0; }},
        ForcedCase{"all thresholds", [](LzEncoderTuning& t) { t.block.allThresholds = true; },
                   [](const LzBlockUsage& u) { return u.twoTableBlocks > 0; }},
        ForcedCase{"one table by differences",
                   [](LzEncoderTuning& t) {
                       // Two tables are ruled out so that the block has a single one;
                       // forceByDifferences then picks how that is written, 1 by differences and 0
                       // by pre-code.
                       t.block.forceTwoTables = 0;
                       t.block.forceByDifferences = 1;
                   },
                   [](const LzBlockUsage& u) { return u.byDifferenceBlocks > 0; }},
        ForcedCase{"one table by pre-code",
                   [](LzEncoderTuning& t) {
                       t.block.forceTwoTables = 0;
                       t.block.forceByDifferences = 0;
                   },
                   [](const LzBlockUsage& u) { return u.preCodeBlocks > 0; }},
        ForcedCase{"low distance table on",
                   [](LzEncoderTuning& t) { t.block.forceLowDistTable = 1; },
                   [](const LzBlockUsage& u) { return u.lowDistBlocks > 0; }},
        ForcedCase{"low distance table off, no short forms",
                   [](LzEncoderTuning& t) {
                       t.block.forceLowDistTable = 0;
                       t.parse.useShortForms = false;
                       t.parse.useReps = false;
                   },
                   [](const LzBlockUsage& u) { return u.lowDistBlocks == 0; }},
        ForcedCase{"greedy", [](LzEncoderTuning& t) { t.parse.lazySteps = 0; },
                   [](const LzBlockUsage& u) { return u.symbols[286] > 0; }}));

// Multimedia blocks of every width and channel count.
struct MultimediaCase {
    uint32_t words, deltaChannels, codedChannels, firstPredictor, blockLength;
};

class MultimediaBlocks : public ::testing::TestWithParam<MultimediaCase> {};

TEST_P(MultimediaBlocks, DecodeBack) {
    const MultimediaCase& c = GetParam();
    auto tuning = lzTuningFor(2, 5);
    MultimediaParams p;
    p.wordSamples = c.words;
    p.deltaChannels = c.deltaChannels;
    p.codedChannels = c.codedChannels;
    p.firstPredictor = c.firstPredictor;
    tuning.multimedia = p;
    tuning.multimediaLength = c.blockLength;
    LzBlockUsage usage;
    tuning.usage = &usage;
    auto wav = test::waveSample(30000, 2, 16);
    // Skips the 44-byte WAV header, so that the entry starts with samples.
    std::vector<uint8_t> data(wav.begin() + 44, wav.end());
    // Predictors run from 0 to 2 for words and from 0 to 4 for bytes. For cases above that, the
    // first 1100 bytes of each block are cleared to suit the zero prediction: with blocks of 10001
    // bytes, 0 to 1099, then 10001 to 11100. The inner min keeps the last fill inside the data.
    if (c.firstPredictor >= (c.words ? 3u : 5u)) {
        // A predictor above the highest gives zeros until the first evaluation,
        // which every block restarts.
        for (size_t at = 0; at < data.size(); at += c.blockLength)
            std::fill(data.begin() + at, data.begin() + std::min(data.size(), at + 1100), 0);
    }
    roundTrip(settingsFor(2, 5, 1u << 15), tuning, {{data}});
    EXPECT_GT(usage.multimediaBlocks, 1u);
}

// Makes 38 cases: 16 pairs of delta and coded channels for bytes, 4 coded channel counts for
// words, 8 first predictors for each width, and two with tiny blocks.
std::vector<MultimediaCase> multimediaCases() {
    std::vector<MultimediaCase> v;
    for (uint32_t d = 1; d <= 4; ++d)
        for (uint32_t c = 1; c <= 4; ++c) v.push_back({0, d, c, 0, 32767});
    for (uint32_t c = 1; c <= 4; ++c) v.push_back({1, 1, c, 0, 32767});
    for (uint32_t p = 0; p < 8; ++p) v.push_back({0, 2, 4, p, 10001});
    for (uint32_t p = 0; p < 8; ++p) v.push_back({1, 1, 4, p, 9999});
    v.push_back({0, 3, 3, 1, 1});
    v.push_back({1, 1, 2, 0, 3});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Widths, MultimediaBlocks, ::testing::ValuesIn(multimediaCases()));

TEST(ContentChoice, AudioBitmapAndExecutableRoundTrip) {
    LzBlockUsage usage;
    auto tuning = lzTuningFor(3, 5);
    tuning.usage = &usage;
    auto wav16 = test::waveSample(40000, 2, 16);
    auto wav8 = test::waveSample(40000, 1, 8);
    auto bmp = test::bitmapSample(200, 150);
    auto elf = test::x86Sample(200000);
    // Puts on the ELF signature and, at offset 18, machine number 62, which is x86-64. The entry
    // is named d, so its name gives no hint of its kind.
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F', elf[18] = 62, elf[19] = 0;
    auto enc = roundTrip(settingsFor(3, 5), tuning,
                         {{wav16, "a.wav"}, {wav8, "b.wav"}, {bmp, "c.bmp"}, {elf, "d"}});
    ASSERT_EQ(enc.size(), 4u);
    EXPECT_GT(usage.multimediaBlocks, 2u);
    EXPECT_TRUE(enc[2].hasFilterHeader);  // image
    EXPECT_TRUE(enc[3].hasFilterHeader);  // x86
    // The audio goes through multimedia blocks inside the stream instead of a filter, so it has no
    // filter header.
    EXPECT_FALSE(enc[0].hasFilterHeader);
}

TEST(ContentChoice, ForcedFiltersRoundTrip) {
    auto wav = test::waveSample(40000, 2, 16);
    auto bmp = test::bitmapSample(120, 100);
    for (FilterChoice f :
         {FilterChoice::kDelta, FilterChoice::kImage, FilterChoice::kX86, FilterChoice::kNone}) {
        auto s = settingsFor(2, 5, 1u << 15);
        s.filter = f;
        roundTrip(s, lzTuningFor(2, 5), {{wav, "a.wav"}, {bmp, "b.bmp"}, {test::textSample(5000)}});
    }
}

TEST(ContentChoice, X86LeftOffWhenAnOperandAimsAtTheFileEnd) {
    auto data = test::textSample(50000);  // no other 0xE8 byte
    data[0] = 'M', data[1] = 'Z';
    data[1000] = 0xE8;
    // Position 1000 plus the operand 49000 is 50000, exactly the file size. MZ and the name x.exe
    // make the entry look like a program, so a filter header could otherwise be expected.
    int32_t rel = int32_t(data.size()) - 1000;
    std::memcpy(&data[1001], &rel, 4);
    auto enc = roundTrip(settingsFor(2), lzTuningFor(2, 5), {{data, "x.exe"}});
    ASSERT_EQ(enc.size(), 1u);
    EXPECT_FALSE(enc[0].hasFilterHeader);
}

// Filter prefixes inside and beyond a piece, with a small window so that
// the entry spans several pieces.
class FilterPrefixes : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FilterPrefixes, DeltaAndImage) {
    auto wav = test::waveSample(50000, 2, 16);
    for (uint32_t flags : {uint32_t(kFilterDelta), uint32_t(kFilterImage)}) {
        auto tuning = lzTuningFor(2, 5);
        FilterSettings filterSettings;
        filterSettings.flags = flags;
        filterSettings.deltaType = 1;
        filterSettings.prefixLength = GetParam();
        filterSettings.imageWidth = 333;
        // Setting the filter in the tuning passes the exact prefix on, where a FilterChoice only
        // names a kind.
        tuning.filter = filterSettings;
        roundTrip(settingsFor(2, 5, 1u << 15), tuning, {{wav}});
    }
}

// 32767, 32768 and 32769 lie one below, at and one above the window of 32768 bytes.
INSTANTIATE_TEST_SUITE_P(Prefixes, FilterPrefixes,
                         ::testing::Values(0u, 44u, 32767u, 32768u, 32769u, 70000u, 1000000u));

TEST(Solid, EntriesContinueTheWindow) {
    std::vector<Entry> entries;
    // Sizes grow from 9000 to 44000 and the seeds alternate between 20 and 21, so from the third
    // entry on the text shares its seed with the entry two before. Only the solid run can make use
    // of that.
    for (int i = 0; i < 6; ++i) entries.push_back({test::textSample(9000 + 7000 * i, 20 + i % 2)});
    auto solid = roundTrip(settingsFor(3, 5, 1u << 15, true), lzTuningFor(3, 5), entries);
    auto lone = roundTrip(settingsFor(3, 5, 1u << 15, false), lzTuningFor(3, 5), entries);
    size_t solidSize = 0, loneSize = 0;
    for (auto& e : solid) solidSize += e.packed.size();
    for (auto& e : lone) loneSize += e.packed.size();
    EXPECT_LT(solidSize, loneSize);
}

// x86 pieces of 255 and 256 bytes at the start of a continued entry.
class X86Pieces : public ::testing::TestWithParam<uint32_t> {};

TEST_P(X86Pieces, FirstPieceOfAContinuedEntry) {
    const uint32_t window = 1u << 15;
    // Fills the window up to GetParam() bytes before its end, so the next entry's first piece has
    // that length: 32768 - 255 = 32513 bytes of text leave 255.
    auto first = test::textSample(window - GetParam());
    auto code = test::x86Sample(60000, 8);
    // Places a call opcode every 16 bytes in that piece: with 255 at offsets 0 to 240, with 8 only
    // at offset 0.
    for (size_t i = 0; i < GetParam(); i += 16) code[i] = 0xE8;
    auto s = settingsFor(2, 5, window, true);
    s.filter = FilterChoice::kX86;
    roundTrip(s, lzTuningFor(2, 5), {{first}, {code}, {code}});
}

INSTANTIATE_TEST_SUITE_P(Lengths, X86Pieces, ::testing::Values(255u, 256u, 257u, 8u));

TEST(Solid, MultimediaAcrossTheWindowEnd) {
    auto tuning = lzTuningFor(2, 5);
    MultimediaParams p;
    p.deltaChannels = 2;
    p.codedChannels = 2;
    tuning.multimedia = p;
    auto wav = test::waveSample(20000, 2, 8);
    // The text takes 30000 of the 32768 window bytes, so the audio after it meets the window's end
    // 2768 bytes in, amid multimedia data.
    roundTrip(settingsFor(2, 5, 1u << 15, true), tuning, {{test::textSample(30000)}, {wav}, {wav}});
}

}  // namespace
}  // namespace zbx
