// The per-entry rules of the decoder: the first entry of an object starts a
// new window whatever its flag says, a continued window keeps its size, the
// host can stop an entry through the progress report, an empty entry still
// reads its filter header and reports once.
#include <gtest/gtest.h>

#include "tests/support/range_lz_harness.h"
#include "tests/support/range_lz_samples.h"
#include "writer/filter_encoders.h"
#include "writer/range_lz_encoder.h"

namespace zbx::test {
namespace {

EncodedEntry pack(rangelz::RangeLzEncoder& encoder, const std::vector<uint8_t>& data,
                  bool continued) {
    EncodedEntry out;
    std::string error;
    EXPECT_TRUE(encoder.encode(data.data(), data.size(), "x", continued, out, error)) << error;
    return out;
}

uint32_t windowOf(const EncodedEntry& e) {
    return 1u << (15 + e.windowSelector);
}

TEST(EntryRulesTest, FirstEntryOfAnObjectStartsANewWindowDespiteItsFlag) {
    std::vector<uint8_t> data = textLike(50000, 3);
    EncoderSettings settings;
    rangelz::RangeLzEncoder encoder(settings);
    EncodedEntry e = pack(encoder, data, false);
    RangeLzRig rig;
    DecodeResult r = rig.decode(e.packed, data.size(), windowOf(e), true);
    EXPECT_EQ(r.error, kOk);
    EXPECT_TRUE(r.bytes == data);
}

TEST(EntryRulesTest, ContinuedWindowCannotChangeItsSize) {
    std::vector<uint8_t> data = textLike(20000, 4);
    EncoderSettings settings;
    settings.windowSize = 1u << 16;
    settings.solid = true;
    rangelz::RangeLzEncoder encoder(settings);
    EncodedEntry a = pack(encoder, data, false);
    EncodedEntry b = pack(encoder, data, true);
    RangeLzRig rig;
    EXPECT_EQ(rig.decode(a.packed, data.size(), 1u << 16, false).error, kOk);
    DecodeResult r = rig.decode(b.packed, data.size(), 1u << 17, true);
    EXPECT_EQ(r.error, kErrDamaged);
    EXPECT_TRUE(r.bytes.empty());
}

TEST(EntryRulesTest, HostStopsTheEntryAndWhatWasDecodedIsWritten) {
    std::vector<uint8_t> data = textLike(1u << 20, 5);
    EncoderSettings settings;
    rangelz::RangeLzEncoder encoder(settings);
    EncodedEntry e = pack(encoder, data, false);
    RangeLzRig rig;
    rig.engine().cancelAtCall = 3;
    DecodeResult r = rig.decode(e.packed, data.size(), windowOf(e), false);
    EXPECT_EQ(r.error, kErrCancelled);
    // Three reports of 32,768 bytes each had been reached; nothing after the stop.
    EXPECT_GE(r.bytes.size(), 3u * 32768);
    EXPECT_LT(r.bytes.size(), 3u * 32768 + rangelz::kMaxLength + 1);
    EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), data.begin()));
}

TEST(EntryRulesTest, EmptyEntryReadsItsFilterHeaderAndReportsOnce) {
    BitWriter bits;
    FilterSettings filterSettings;
    filterSettings.flags = kFilterX86;
    writeFilterHeader(bits, filterSettings);
    RangeEncoder range(&bits);
    range.start();
    range.flush();
    std::vector<uint8_t> packed = bits.finish();
    RangeLzRig rig;
    DecodeResult r = rig.decode(packed, 0, 1u << 15, false, true);
    EXPECT_EQ(r.error, kOk);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(rig.engine().progressCalls, 1u);
}

}  // namespace
}  // namespace zbx::test
