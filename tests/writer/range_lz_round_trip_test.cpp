// Compressor to decoder round trips: shapes of data, levels, windows, solid
// runs that continue the window and the models.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/range_lz_harness.h"
#include "tests/support/range_lz_samples.h"
#include "writer/range_lz_encoder.h"

namespace zbx::test {
namespace {

// Compresses sample data with RangeLzEncoder and checks that RangeLzRig decodes it to the same
// bytes. compress keeps what the decoder must be told besides the bytes, the window size and
// whether a filter header is present, and decodePacked passes it on. For solid runs, encoder and
// rig both carry state from entry to entry, so a test has to keep one of each and feed both the
// entries in the same order. Parameterised cases cover data shapes and output filters; the others
// pin down window limits and continued state.
struct Packed {
    std::vector<uint8_t> bytes;
    uint32_t window;
    bool hasFilterHeader;
};

Packed compress(rangelz::RangeLzEncoder& encoder, const std::vector<uint8_t>& data,
                bool continueState, const std::string& name = "sample") {
    EncodedEntry out;
    std::string error;
    EXPECT_TRUE(encoder.encode(data.data(), data.size(), name, continueState, out, error)) << error;
    EXPECT_EQ(out.method, 7u);
    // The selector counts doublings from 32 KiB: 0 gives 32 KiB and 5 gives 1 MiB.
    return {out.packed, 1u << (15 + out.windowSelector), out.hasFilterHeader};
}

DecodeResult decodePacked(RangeLzRig& rig, const Packed& p, size_t size, bool continued) {
    return rig.decode(p.bytes, size, p.window, continued, p.hasFilterHeader);
}

struct ShapeCase {
    const char* name;
    // Generators take a size and a seed, so zeros and period3 accept a seed they do not use.
    std::vector<uint8_t> (*make)(size_t, uint32_t);
    size_t size;
    int level;
};

std::vector<uint8_t> zeros(size_t n, uint32_t) {
    return std::vector<uint8_t>(n, 0);
}
std::vector<uint8_t> period3(size_t n, uint32_t) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t("abc"[i % 3]);
    return v;
}

class RoundTrip : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RoundTrip, DecodesToTheInput) {
    const ShapeCase& c = GetParam();
    std::vector<uint8_t> data = c.make(c.size, 7);
    EncoderSettings settings;
    settings.method = 7;
    settings.level = c.level;
    rangelz::RangeLzEncoder encoder(settings);
    ASSERT_TRUE(encoder.ready());
    Packed p = compress(encoder, data, false);
    RangeLzRig rig;
    ASSERT_TRUE(rig.ok());
    DecodeResult r = decodePacked(rig, p, data.size(), false);
    EXPECT_EQ(r.error, kOk);
    ASSERT_EQ(r.bytes.size(), data.size());
    EXPECT_TRUE(r.bytes == data);
    // The decoder's own CRC is checked apart from the bytes, so a wrong checksum over right output
    // fails too.
    EXPECT_EQ(r.crc, crcOf(data));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RoundTrip,
    ::testing::Values(
        ShapeCase{"empty", zeros, 0, 5}, ShapeCase{"oneByte", randomBytes, 1, 5},
        ShapeCase{"threeBytes", period3, 3, 9}, ShapeCase{"text", textLike, 300000, 5},
        ShapeCase{"textFast", textLike, 300000, 1}, ShapeCase{"textBest", textLike, 300000, 9},
        ShapeCase{"records", recordLike, 200000, 9}, ShapeCase{"random", randomBytes, 100000, 5},
        ShapeCase{"zeros", zeros, 1000000, 9},  // escape lengths
        ShapeCase{"period3", period3, 70000, 3},
        // Larger than the first chunk and the window: history is dropped.
        ShapeCase{"textLong", textLike, 9u << 20, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RoundTripTest, SmallWindowForcesFarMatchesOut) {
    // 32 KiB window over data whose repeats are 40 KiB apart: no match may
    // reach further than the window.
    std::vector<uint8_t> block = randomBytes(40000, 3);
    std::vector<uint8_t> data;
    for (int i = 0; i < 4; ++i) data.insert(data.end(), block.begin(), block.end());
    EncoderSettings settings;
    settings.level = 9;
    settings.windowSize = 1u << 15;
    rangelz::RangeLzEncoder encoder(settings);
    Packed p = compress(encoder, data, false);
    EXPECT_EQ(p.window, 1u << 15);
    RangeLzRig rig;
    DecodeResult r = decodePacked(rig, p, data.size(), false);
    EXPECT_EQ(r.error, kOk);
    EXPECT_TRUE(r.bytes == data);
    // The block is random, so its only useful repeats lie 40,000 bytes back, past the 32,768 of
    // the window. Of 160,000 bytes more than 144,000 must therefore remain.
    EXPECT_GT(p.bytes.size(), data.size() * 9 / 10);  // nothing to find within 32 KiB
}

TEST(RoundTripTest, SolidEntriesContinueWindowAndModels) {
    std::vector<std::vector<uint8_t>> entries = {
        textLike(50000, 1), textLike(30000, 1), recordLike(20000, 2), {}, textLike(5000, 9)};
    // The second entry repeats the first: a continued window finds it.
    entries[1] = entries[0];
    EncoderSettings settings;
    settings.level = 6;
    settings.solid = true;
    // Large enough to hold the whole run of 125,000 bytes, so entry 0 is still in reach for entry
    // 1. The empty entry must pass the state on to the last one.
    settings.windowSize = 1u << 20;
    rangelz::RangeLzEncoder encoder(settings);
    RangeLzRig rig;
    for (size_t i = 0; i < entries.size(); ++i) {
        Packed p = compress(encoder, entries[i], i > 0);
        EXPECT_EQ(p.window, 1u << 20);
        DecodeResult r = decodePacked(rig, p, entries[i].size(), i > 0);
        EXPECT_EQ(r.error, kOk) << "entry " << i;
        EXPECT_TRUE(r.bytes == entries[i]) << "entry " << i;
        if (i == 1) {
            EXPECT_LT(p.bytes.size(), 200u);  // one long match into entry 0
        }
    }
}

TEST(RoundTripTest, ContinuedEntryNeedsTheModelsOfTheOneBefore) {
    // A fresh decoder object treats the flag as a new window with reset
    // models, so the continued stream must not decode there.
    std::vector<uint8_t> a = textLike(40000, 4), b = textLike(40000, 5);
    EncoderSettings settings;
    settings.solid = true;
    settings.windowSize = 1u << 17;
    rangelz::RangeLzEncoder encoder(settings);
    Packed pa = compress(encoder, a, false);
    Packed pb = compress(encoder, b, true);
    RangeLzRig fresh;
    DecodeResult wrong = fresh.decode(pb.bytes, b.size(), pb.window, true);
    // Decoding with the wrong state may report an error or just yield other bytes; either counts
    // as not decoding.
    EXPECT_FALSE(wrong.error == kOk && wrong.bytes == b);
    RangeLzRig rig;
    // The first entry has to be decoded on this rig before the second, as it fills the window and
    // trains the models.
    EXPECT_TRUE(rig.decode(pa.bytes, a.size(), pa.window, false).bytes == a);
    EXPECT_TRUE(rig.decode(pb.bytes, b.size(), pb.window, true).bytes == b);
}

TEST(RoundTripTest, NonSolidEntriesShrinkTheWindowToFit) {
    // The window is the smallest power of two that holds the entry, from 32 KiB up to the
    // configured size: 100,000 bytes do not fit 65,536 and get 131,072. A solid run keeps the
    // configured size even for 10 bytes, because later entries share the window.
    EXPECT_EQ(rangelz::windowFor(1u << 25, 1000, false), 1u << 15);
    EXPECT_EQ(rangelz::windowFor(1u << 25, 100000, false), 1u << 17);
    EXPECT_EQ(rangelz::windowFor(1u << 20, 100000000, false), 1u << 20);
    EXPECT_EQ(rangelz::windowFor(1u << 22, 10, true), 1u << 22);
}

// Entries that get an output filter: the decoder undoes it piece by piece.
struct FilterCase {
    const char* name;
    FilterChoice choice;
    const char* fileName;
    bool solid;
};

class FilteredRoundTrip : public ::testing::TestWithParam<FilterCase> {};

std::vector<uint8_t> callsLike(size_t n, uint32_t seed) {
    // x86-like code: calls with absolute targets inside the file.
    std::vector<uint8_t> v = recordLike(n, seed);
    std::mt19937 rng(seed);
    // The bound keeps the opcode and its four operand bytes inside the data, and steps of 11 to 30
    // keep calls from overlapping.
    for (size_t i = 0; i + 5 < n; i += 11 + rng() % 20) {
        v[i] = 0xE8;
        // Displacements run from -2000 to 1999 and are stored low byte first. Unsigned wrap-around
        // gives the two's complement form, so -1 becomes four FF bytes.
        uint32_t rel = uint32_t(rng() % 4000) - 2000;
        for (int k = 0; k < 4; ++k) v[i + 1 + k] = uint8_t(rel >> (8 * k));
    }
    // Must follow the loop, whose first pass writes a call at offset 0 and would overwrite these
    // two bytes.
    v[0] = 'M', v[1] = 'Z';
    return v;
}

TEST_P(FilteredRoundTrip, DecodesToTheInput) {
    const FilterCase& c = GetParam();
    EncoderSettings settings;
    settings.level = 5;
    settings.filter = c.choice;
    settings.solid = c.solid;
    // The 150,000 bytes of the second entry span more than two windows of 65,536, so filtered
    // output has to stay right across window ends.
    settings.windowSize = 1u << 16;  // several window pieces per entry
    rangelz::RangeLzEncoder encoder(settings);
    RangeLzRig rig;
    // In the solid run the second entry starts in the middle of the window.
    std::vector<std::vector<uint8_t>> entries = {textLike(10001, 1), callsLike(150000, 2)};
    for (size_t i = 0; i < entries.size(); ++i) {
        bool continued = c.solid && i > 0;
        Packed p = compress(encoder, entries[i], continued, i == 1 ? c.fileName : "a.txt");
        if (i == 1) {
            // Only the second entry is held to the choice; whether the first one gets a filter is
            // left open, and it just has to decode.
            EXPECT_EQ(p.hasFilterHeader, c.choice != FilterChoice::kNone);
        }
        DecodeResult r = decodePacked(rig, p, entries[i].size(), continued);
        EXPECT_EQ(r.error, kOk);
        EXPECT_TRUE(r.bytes == entries[i]) << "entry " << i;
    }
}

// The case without a filter keeps the .exe name, so the missing header comes from the choice and
// not from the name.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilteredRoundTrip,
    ::testing::Values(FilterCase{"x86Auto", FilterChoice::kAuto, "setup.exe", false},
                      FilterCase{"x86Solid", FilterChoice::kAuto, "setup.exe", true},
                      FilterCase{"deltaSolid", FilterChoice::kDelta, "data.bin", true},
                      FilterCase{"delta", FilterChoice::kDelta, "data.bin", false},
                      FilterCase{"none", FilterChoice::kNone, "setup.exe", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zbx::test
