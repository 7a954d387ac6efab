// Every step kind, including those the compressor rarely picks, coded by
// script and decoded by the real decoder.
#include <gtest/gtest.h>

#include <random>

#include "decoders/range_lz_tables.h"
#include "tests/support/range_lz_harness.h"
#include "tests/support/range_lz_script.h"

namespace zbx::test {
namespace {

using rangelz::distanceExtraBits;
using rangelz::kDistanceBase;

void expectDecodes(StepScript& s, RangeLzRig& rig, uint32_t window, bool continued) {
    std::vector<uint8_t> packed = s.endEntry();
    std::vector<uint8_t> expected = s.entryBytes();
    DecodeResult r = rig.decode(packed, expected.size(), window, continued);
    EXPECT_EQ(r.error, kOk);
    ASSERT_EQ(r.bytes.size(), expected.size());
    EXPECT_TRUE(r.bytes == expected);
    EXPECT_EQ(r.crc, crcOf(expected));
}

void randomLiterals(StepScript& s, uint32_t n, std::mt19937& rng) {
    for (uint32_t i = 0; i < n; ++i) s.literal(uint8_t(rng()));
}

TEST(StepKindTest, RepeatOfTheLastRepeatedMatchBeforeAnyIsEmpty) {
    std::mt19937 rng(1);
    StepScript s;
    RangeLzRig rig;
    s.beginEntry(true);
    randomLiterals(s, 20, rng);
    s.match(5, 7);
    size_t before = s.data.size();
    s.repeatLast();  // nothing repeated yet: 0 bytes, last distance becomes 1
    EXPECT_EQ(s.data.size(), before);
    EXPECT_EQ(s.state().lastDistance, 1u);
    s.literal('x');  // models B, context the byte one back
    s.singleByte();  // repeats 'x'
    s.rep(1, 4);     // the distance 7 again
    s.literal('y');
    s.repeatLast();  // the 4 bytes at distance 7
    s.singleByte();
    expectDecodes(s, rig, 1u << 15, false);
}

TEST(StepKindTest, SingleByteAtTheStartOfAContinuedEntryRepeatsTheByteBefore) {
    std::mt19937 rng(2);
    StepScript s;
    RangeLzRig rig;
    s.beginEntry(true);
    randomLiterals(s, 100, rng);
    s.match(30, 50);
    expectDecodes(s, rig, 1u << 16, false);
    s.beginEntry(false);
    s.singleByte();
    s.singleByte();
    s.rep(0, 3);  // recent distances restart at 0 (distance 1) in every entry
    s.literal(9);
    s.match(40, 120);  // back into the first entry
    expectDecodes(s, rig, 1u << 16, true);
}

TEST(StepKindTest, RepeatedDistancesMoveToTheFront) {
    rangelz::CoderState st;
    st.reps[0] = 10, st.reps[1] = 20, st.reps[2] = 30, st.reps[3] = 40;
    st.rep(2, 5);
    EXPECT_EQ(st.reps[0], 30u);
    EXPECT_EQ(st.reps[1], 10u);
    EXPECT_EQ(st.reps[2], 20u);
    EXPECT_EQ(st.reps[3], 40u);

    std::mt19937 rng(3);
    StepScript s;
    RangeLzRig rig;
    s.beginEntry(true);
    randomLiterals(s, 400, rng);
    for (uint32_t d : {11u, 57u, 133u, 301u}) {
        s.match(3, d);
        s.literal(uint8_t(rng()));
    }
    for (uint32_t k : {2u, 0u, 3u, 1u, 1u, 2u, 3u, 0u}) {
        s.rep(k, 2 + k);
        s.literal(uint8_t(rng()));
    }
    expectDecodes(s, rig, 1u << 15, false);
}

TEST(StepKindTest, EveryLengthFromTwoTo16640) {
    std::mt19937 rng(4);
    StepScript s;
    RangeLzRig rig;
    s.beginEntry(true);
    randomLiterals(s, 2000, rng);
    std::vector<uint32_t> lengths;
    for (uint32_t l = 2; l <= 300; ++l) lengths.push_back(l);
    for (uint32_t l = 301; l < rangelz::kMaxLength; l += 263) lengths.push_back(l);
    for (uint32_t l : {16383u, 16384u, 16639u, 16640u}) lengths.push_back(l);
    for (uint32_t l : lengths) {
        s.match(l, 1 + rng() % 1500);
        s.literal(uint8_t(rng()));
        s.rep(0, l);  // the same lengths through the repeated-match tables
        s.literal(uint8_t(rng()));
    }
    expectDecodes(s, rig, 1u << 16, false);
}

TEST(StepKindTest, DistancesOfEverySlotUpToTheWindow) {
    const uint32_t window = 1u << 25;
    std::mt19937 rng(5);
    StepScript s;
    RangeLzRig rig;
    s.beginEntry(true);
    s.data.reserve(window + (1u << 21));
    randomLiterals(s, 4096, rng);
    // A full window of history without a period, made cheaply of long copies.
    while (s.data.size() < window + 100) {
        s.literal(uint8_t(rng()));
        uint32_t reach = static_cast<uint32_t>(std::min<size_t>(s.data.size(), window));
        s.match(rangelz::kMaxLength, 1 + rng() % reach);
    }
    const uint32_t lengths[] = {2, 3, 4, 5, 9, 257};
    uint32_t turn = 0;
    for (uint32_t slot = 0; slot < rangelz::kDistanceSlots; ++slot) {
        uint32_t base = kDistanceBase.base[slot];
        uint32_t top = base + (1u << distanceExtraBits(slot)) - 1;
        for (uint32_t value : {base, top, base + (top - base) / 3}) {
            s.match(lengths[turn++ % 6], value + 1);
            s.literal(uint8_t(rng()));
        }
    }
    s.match(7, window);  // the largest distance there is
    expectDecodes(s, rig, window, false);
}

TEST(StepKindTest, EmptyRepeatsCannotSpinForever) {
    // Damaged data can code nothing but empty repeats; the decoder must stop.
    StepScript s;
    RangeLzRig rig;
    s.beginEntry(true);
    s.literal(1);
    for (int i = 0; i < 70000; ++i) s.repeatLast();
    std::vector<uint8_t> packed = s.endEntry();
    DecodeResult r = rig.decode(packed, 10, 1u << 15, false);
    EXPECT_EQ(r.error, kErrDamaged);
    ASSERT_EQ(r.bytes.size(), 1u);  // what was decoded is still flushed
    EXPECT_EQ(r.bytes[0], 1);
}

}  // namespace
}  // namespace zbx::test
