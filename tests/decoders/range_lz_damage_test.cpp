// Damaged and hostile streams: the decoder ends, stays inside its buffers
// (the sanitizer build checks that), reports 28080 and still writes what it
// decoded.
#include <gtest/gtest.h>

#include "tests/support/range_lz_harness.h"
#include "tests/support/range_lz_samples.h"
#include "tests/support/range_lz_script.h"
#include "writer/range_lz_encoder.h"

namespace zbx::test {
namespace {

std::vector<uint8_t> pack(const std::vector<uint8_t>& data, uint32_t* window) {
    EncoderSettings settings;
    settings.level = 5;
    rangelz::RangeLzEncoder encoder(settings);
    EncodedEntry out;
    std::string error;
    EXPECT_TRUE(encoder.encode(data.data(), data.size(), "x", false, out, error));
    *window = 1u << (15 + out.windowSelector);
    return out.packed;
}

TEST(DamageTest, RandomStreamsEndWithinBounds) {
    RangeLzRig rig;
    for (uint32_t seed = 0; seed < 40; ++seed) {
        std::vector<uint8_t> junk = randomBytes(3000 + seed * 97, seed);
        uint64_t size = 100000 + seed * 1000;
        DecodeResult r = rig.decode(junk, size, seed % 2 ? 1u << 15 : 1u << 17, seed % 3 == 0);
        // A match that passes the end is copied whole, so the output may run
        // over by less than one longest match, never more.
        EXPECT_LE(r.bytes.size(), size + rangelz::kMaxLength) << seed;
        if (r.error == kOk) {
            EXPECT_GE(r.bytes.size(), size);
        }
    }
}

TEST(DamageTest, DamageAfterGoodDataKeepsTheGoodPrefix) {
    std::vector<uint8_t> data = textLike(200000, 8);
    uint32_t window = 0;
    std::vector<uint8_t> packed = pack(data, &window);
    // Claim more output than was coded: the decoder runs into junk bytes.
    std::vector<uint8_t> junk = randomBytes(20000, 99);
    packed.insert(packed.end(), junk.begin(), junk.end());
    RangeLzRig rig;
    DecodeResult r = rig.decode(packed, data.size() + 1000000, window, false);
    ASSERT_GE(r.bytes.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), r.bytes.begin()));
}

TEST(DamageTest, FlippedBitsNeverCrash) {
    std::vector<uint8_t> data = recordLike(60000, 3);
    uint32_t window = 0;
    std::vector<uint8_t> packed = pack(data, &window);
    RangeLzRig rig;
    for (size_t i = 0; i < 64; ++i) {
        std::vector<uint8_t> bad = packed;
        bad[(i * 7919) % bad.size()] ^= uint8_t(1u << (i % 8));
        DecodeResult r = rig.decode(bad, data.size(), window, false);
        EXPECT_LE(r.bytes.size(), data.size() + rangelz::kMaxLength);
    }
    // Truncated streams read whatever the input buffer holds, and still end.
    for (size_t keep : {size_t(0), size_t(3), packed.size() / 2}) {
        std::vector<uint8_t> cut(packed.begin(), packed.begin() + ptrdiff_t(keep));
        DecodeResult r = rig.decode(cut, data.size(), window, false);
        EXPECT_LE(r.bytes.size(), data.size() + rangelz::kMaxLength);
    }
}

TEST(DamageTest, DistancesPastTheHistoryStayInsideTheWindow) {
    // Distances before the first byte and far beyond a 32 KiB window: the
    // decoder masks them into its window (the sanitizer build checks).
    const uint32_t distances[] = {101, 40000, 1u << 20, rangelz::kMaxDistance};
    for (uint32_t distance : distances) {
        StepScript s;
        RangeLzRig rig;
        s.beginEntry(true);
        for (int i = 0; i < 100; ++i) s.literal(uint8_t(i * 3));
        s.unreachableMatch(rangelz::kMaxLength, distance);
        std::vector<uint8_t> packed = s.endEntry();
        DecodeResult r = rig.decode(packed, s.data.size(), 1u << 15, false);
        EXPECT_EQ(r.error, kOk) << distance;
        ASSERT_EQ(r.bytes.size(), s.data.size()) << distance;
        EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.begin() + 100, s.data.begin()));
    }
}

TEST(DamageTest, ProgressIsReportedInSteps) {
    // 1 MiB of output reports every 32,768 bytes, plus the final report.
    std::vector<uint8_t> data = textLike(1u << 20, 2);
    uint32_t window = 0;
    std::vector<uint8_t> packed = pack(data, &window);
    RangeLzRig rig;
    DecodeResult r = rig.decode(packed, data.size(), window, false);
    EXPECT_EQ(r.error, kOk);
    EXPECT_GE(rig.engine().progressCalls, 31u);
    EXPECT_LE(rig.engine().progressCalls, 33u);
}

}  // namespace
}  // namespace zbx::test
