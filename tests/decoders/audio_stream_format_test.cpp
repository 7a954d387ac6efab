// Hand-built streams: the exact arithmetic of the stereo modes and the
// byte predictor, and every limit a damaged stream can break.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "decoders/audio_predictors.h"
#include "decoders/crc32.h"
#include "tests/support/audio_test_support.h"
#include "writer/bit_writer.h"

namespace zbx::test {
namespace {

// The defaults describe an empty 16-bit stereo stream, so a test names just the fields it bends.
// sampleBytes counts bytes over all channels, not frames: 4 is one stereo 16-bit frame.
struct HeaderFields {
    int32_t lead = 0;
    int32_t trail = 0;
    uint32_t sampleBytes = 0;
    uint32_t channels = 2;
    uint32_t bits = 16;
    uint32_t flags = 0;
};

// Writes 18 bytes: three 32-bit values, low byte first, then three single-byte fields and three
// zeros. CrcCoversHeaderThenOutput spells out the same layout by hand, so a change here must be
// made there too.
void putHeader(BitWriter& w, const HeaderFields& h) {
    for (uint32_t v : {uint32_t(h.lead), uint32_t(h.trail), h.sampleBytes})
        for (int i = 0; i < 4; ++i) w.putByte(v >> (8 * i));
    w.putByte(h.channels);
    w.putByte(h.bits);
    w.putByte(h.flags);
    w.putByte(0);
    w.putByte(0);
    w.putByte(0);
}

// Fixed Rice value with parameter k.
void putRice(BitWriter& w, int32_t v, uint32_t k) {
    // Negating in unsigned arithmetic keeps the most negative 32-bit value defined; its magnitude
    // becomes 2^31.
    uint32_t m = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
    w.putBits(v < 0, 1);
    // The quotient goes out as that many zeros closed by a one. For v = -20 and k = 4 the
    // magnitude is 20: sign 1, one zero, the closing 1, then the low four bits 0100.
    for (uint32_t q = m >> k; q > 0; --q) w.putBits(0, 1);
    w.putBits(1, 1);
    if (k) w.putBits(m & ((1u << k) - 1), k);
}

// A channel with fixed predictor 0 and fixed Rice k = 4.
void putPlainChannel(BitWriter& w, std::initializer_list<int32_t> values) {
    // Field order matters: predictor kind, 3-bit order, Rice kind, 4-bit k, then the values. An
    // empty list writes just these 9 bits, which longMonoStream uses before adding its own values.
    w.putBits(0, 1);
    w.putBits(0, 3);
    w.putBits(0, 1);
    w.putBits(4, 4);
    for (int32_t v : values) putRice(w, v, 4);
}

// The leading 1 announces an explicit mode and length; blocks of 4608 frames use three zero bits
// instead. The 13-bit length goes up to 8191, so lengths above the 4608 limit can still be written
// and tested.
void putBlockHeader(BitWriter& w, uint32_t mode, uint32_t n) {
    w.putBits(1, 1);
    w.putBits(mode, 2);
    w.putBits(n, 13);
}

// c0 and c1 are the values coded for the first and second channel; left and right are the samples
// expected after the mode has combined them.
struct StereoCase {
    const char* name;
    uint32_t mode;
    uint32_t flags;
    int32_t c0, c1;
    int16_t left, right;
};

class StereoModes : public ::testing::TestWithParam<StereoCase> {};

// One frame with fixed predictor 0 makes each residual the channel value itself, so the stereo
// step alone decides the output.
TEST_P(StereoModes, TurnChannelValuesIntoLeftAndRight) {
    const StereoCase& tc = GetParam();
    BitWriter w;
    putHeader(w, {.sampleBytes = 4, .flags = tc.flags});
    putBlockHeader(w, tc.mode, 1);
    putPlainChannel(w, {tc.c0});
    putPlainChannel(w, {tc.c1});
    DecodeResult r = decodeStream(w.finish());
    ASSERT_EQ(r.error, 0u);
    ASSERT_EQ(r.output.size(), 4u);
    // Samples are stored low byte first; the cast to int16_t brings back the sign.
    EXPECT_EQ(int16_t(r.output[0] | r.output[1] << 8), tc.left);
    EXPECT_EQ(int16_t(r.output[2] | r.output[3] << 8), tc.right);
}

// Mode 3 restores the bit lost in halving from the parity of c1: 5 and 3 give 5*2 + 1 = 11, then
// (11 + 3)/2 = 7 and (11 - 3)/2 = 4. Mode 1 gives c0 and c0 - c1; mode 2 gives c0 + c1 and c0.
// 30000 + 30000 = 60000 is kept modulo 65536, hence -5536. Flag 1 turns the combining off even in
// mode 3.
const StereoCase kStereoCases[] = {
    {"MidSideOddSide", 3, 0, 5, 3, 7, 4},
    {"MidSideNegative", 3, 0, -5, 3, -3, -6},
    {"MidSideEvenSide", 3, 0, 5, -2, 4, 6},
    {"LeftAndRight", 0, 0, 5, 3, 5, 3},
    {"LeftAndSide", 1, 0, 5, 3, 5, 2},
    {"SideAndRight", 2, 0, 5, 3, 8, 5},
    {"LowSixteenBits", 2, 0, 30000, 30000, -5536, 30000},
    {"IndependentFlagKeepsChannels", 3, 1, 5, 3, 5, 3},
};

// GoogleTest builds the test names from these strings, so they must be unique and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Arithmetic, StereoModes, ::testing::ValuesIn(kStereoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamFormat, CrcCoversHeaderThenOutput) {
    BitWriter w;
    HeaderFields h{.lead = 3, .trail = 2, .sampleBytes = 2, .channels = 1};
    putHeader(w, h);
    for (uint8_t b : {0x10, 0x20, 0x30}) w.putByte(b);
    putBlockHeader(w, 0, 1);
    putPlainChannel(w, {-2});
    for (uint8_t b : {0x40, 0x50}) w.putByte(b);
    DecodeResult r = decodeStream(w.finish());
    ASSERT_EQ(r.error, 0u);
    // Lead bytes, the one sample, then trail bytes: -2 is 0xFFFE, stored as FE FF.
    std::vector<uint8_t> out = {0x10, 0x20, 0x30, 0xFE, 0xFF, 0x40, 0x50};
    EXPECT_EQ(r.output, out);
    uint8_t header[18] = {3, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 16, 0, 0, 0, 0};
    // The checksum is compared without a final inversion, and it runs on from the header into the
    // output, so the order of the two calls matters.
    uint32_t crc = crc32Update(crc32Update(0xFFFFFFFFu, header, 18), out.data(), out.size());
    EXPECT_EQ(r.crc, crc);
}

TEST(StreamFormat, CoefficientsOfThirtyThreeBitsAreAccepted) {
    BitWriter w;
    putHeader(w, {.sampleBytes = 6, .channels = 1});
    putBlockHeader(w, 0, 3);
    w.putBits(1, 1);          // lpc
    w.putBits(0, 5);          // order 1
    // Precision includes the sign bit, so 33 leaves a full 32-bit magnitude. This is the largest
    // accepted value; PrecisionThirtyFour covers the first rejected one.
    w.putBits(33, 6);         // precision
    w.putBits(0, 1);          // sign
    w.putBits(1u << 31, 32);  // magnitude 2^31: the product wraps at 32 bits
    w.putBits(0, 4);          // shift
    w.putBits(0, 1);          // no residual filter
    w.putBits(0, 1);          // fixed Rice
    w.putBits(4, 4);
    for (int32_t v : {2, 1, 1}) putRice(w, v, 4);
    DecodeResult r = decodeStream(w.finish());
    ASSERT_EQ(r.error, 0u);
    // s = 2, 2^31*2 + 1 = 1, 2^31*1 + 1 = 0x80000001; smoothing adds 3*prev >> 2.
    int32_t s0 = 2, s1 = 1, s2 = int32_t(0x80000001u);
    // With s = 2, 1, 0x80000001 the outputs are 2, 1 + (6 >> 2) = 2, and 0x80000001 + (3 >> 2),
    // whose low 16 bits are 1. The last sum is unsigned because it may wrap.
    int32_t y[3] = {s0, s1 + ((3 * s0) >> 2), int32_t(uint32_t(s2) + uint32_t((3 * s1) >> 2))};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(int16_t(r.output[2 * i] | r.output[2 * i + 1] << 8), int16_t(y[i])) << i;
}

// Every prediction order with wide coefficients and residuals (products and
// sums wrap at 32 bits), against the reconstruction written out plainly:
// whatever the decoder groups or pads its taps into gives the same samples.
TEST(StreamFormat, EveryLpcOrderMatchesThePlainSum) {
    std::mt19937 rng(3);
    for (uint32_t order = 1; order <= 32; ++order) {
        // An odd order turns the residual filter on and an even one turns it off, so both paths
        // run across the loop. 700 samples leave plenty after the longest warm-up of 32.
        const uint32_t n = 700, precision = 20, shift = rng() % 16, filter = order % 2;
        std::vector<int32_t> coef(order), r(n);
        // Magnitudes stay below 2^19 to fit the precision - 1 = 19 bits written for each
        // coefficient after its sign.
        for (auto& c : coef) c = int32_t(rng() % (1u << (precision - 1))) * (rng() % 2 ? 1 : -1);
        for (auto& v : r) v = int32_t(rng() % 60000) - 30000;
        BitWriter w;
        putHeader(w, {.sampleBytes = 2 * n, .channels = 1});
        putBlockHeader(w, 0, n);
        w.putBits(1, 1);
        w.putBits(order - 1, 5);
        w.putBits(precision, 6);
        for (int32_t c : coef) {
            w.putBits(c < 0, 1);
            w.putBits(c < 0 ? uint32_t(-c) : uint32_t(c), precision - 1);
        }
        w.putBits(shift, 4);
        w.putBits(filter, 1);
        w.putBits(0, 1);  // fixed Rice
        w.putBits(15, 4);
        // Residuals lie within 30000 of zero, below 2^15, so with k = 15 the quotient is 0 and
        // each value takes 17 bits.
        for (int32_t v : r) putRice(w, v, 15);
        DecodeResult got = decodeStream(w.finish());
        ASSERT_EQ(got.error, 0u) << "order " << order;
        // The filter adds half of the previous raw residual, not of the filtered one. The shift is
        // done on the signed value and rounds down: -3 >> 1 is -2.
        std::vector<uint32_t> res(n), s(n);
        for (uint32_t i = 0; i < n; ++i)
            res[i] = uint32_t(r[i]) + (filter && i ? uint32_t(r[i - 1] >> 1) : 0);
        for (uint32_t i = 0; i < n; ++i) {
            // The first order samples have too little history for a prediction and are the
            // residuals themselves.
            if (i < order) {
                s[i] = res[i];
                continue;
            }
            uint32_t sum = 0;
            for (uint32_t j = 0; j < order; ++j) sum += uint32_t(coef[j]) * s[i - 1 - j];
            // coef[0] belongs to the newest sample. The sum wraps at 32 bits first and is then
            // shifted as a signed number; shifting it unsigned would spoil negative predictions.
            s[i] = uint32_t(int32_t(sum) >> shift) + res[i];
        }
        for (uint32_t i = 0; i < n; ++i) {
            // Smoothing uses the previous s, not the previous output, so it must stay out of the
            // prediction history. The fixed-predictor tests expect no such step.
            const uint32_t y = s[i] + (i ? uint32_t(int32_t(3u * s[i - 1]) >> 2) : 0);
            ASSERT_EQ(uint16_t(got.output[2 * i] | got.output[2 * i + 1] << 8), uint16_t(y))
                << "order " << order << " sample " << i;
        }
    }
}

// The adaptive Rice parameter written by the rule as stated (k from 9, the
// sum from 16,384; k - 1 below 2^(k+5) while k >= 0, else k + 1 from
// 2^(k+6)), over silence that takes k down to -1 and values that take it far
// up and back: the decoder must follow k through every step.
TEST(StreamFormat, AdaptiveRiceFollowsTheRuleThroughEveryParameter) {
    // Zeros shrink the sum by a 32nd each time until it rests at 31, where sum >> 5 is 0. That is
    // below 2^5, which is what takes k from 0 to -1.
    std::vector<int32_t> values(400, 0);
    values.push_back(100);  // from k = -1 only one step up, though the sum passes 2^6
    values.resize(values.size() + 300, 0);
    for (int32_t step = 0; step < 21; ++step)
        for (int i = 0; i < 60; ++i) values.push_back((i % 2 ? -1 : 1) * ((1 << step) + i));
    for (int32_t step = 20; step >= 0; --step)
        for (int i = 0; i < 40; ++i) values.push_back((i % 3 ? 1 : -1) * ((1 << step) - i / 2));
    values.resize(values.size() + 200, 1);
    BitWriter w;
    const uint32_t n = uint32_t(values.size());
    // All 3,001 values go into one block, so they must not exceed its 4608-frame limit.
    ASSERT_LE(n, 4608u);
    putHeader(w, {.sampleBytes = 2 * n, .channels = 1});
    putBlockHeader(w, 0, n);
    w.putBits(0, 1);  // fixed predictor
    w.putBits(0, 3);  // order 0: samples are the residuals
    w.putBits(1, 1);  // adaptive Rice
    int32_t k = 9, sum = 16384;
    int32_t lowest = k, highest = k;
    for (int32_t v : values) {
        // The value is written with the k from before its own update, as a decoder cannot know the
        // new one yet. k = -1 is coded like 0 but stays -1 in the state.
        putRice(w, v, k > 0 ? uint32_t(k) : 0);
        // The first value is 0: 16384 - 512 = 15872, below 2^14, so k drops from 9 to 8. k moves
        // at most one step per value, however far the sum has jumped.
        sum = sum + int32_t(v < 0 ? -v : v) - (sum >> 5);
        if (k >= 0 && sum < (1 << (k + 5)))
            --k;
        else if (sum >= (1 << (k + 6)))
            ++k;
        lowest = std::min(lowest, k);
        highest = std::max(highest, k);
    }
    EXPECT_EQ(lowest, -1);
    EXPECT_GE(highest, 18);
    DecodeResult got = decodeStream(w.finish());
    ASSERT_EQ(got.error, 0u);
    ASSERT_EQ(got.output.size(), 2u * n);
    // Values reach beyond 2^20 but the output keeps 16 bits, so the comparison is modulo 65536.
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(uint16_t(got.output[2 * i] | got.output[2 * i + 1] << 8), uint16_t(values[i]))
            << "value " << i;
}

// ---------------------------------------------------------------------------
// Damaged streams: each must end with its error, never run away or touch
// memory outside the work arrays (the sanitizer build checks the latter).

struct DamageCase {
    const char* name;
    std::function<std::vector<uint8_t>()> build;
    EngineError error;
};

// Header and block header are valid here, so the error must come from what the callback writes
// into the channel.
std::vector<uint8_t> monoBlock(std::function<void(BitWriter&)> channel, uint32_t frames = 2) {
    BitWriter w;
    putHeader(w, {.sampleBytes = frames * 2, .channels = 1});
    putBlockHeader(w, 0, frames);
    channel(w);
    return w.finish();
}

const DamageCase kDamageCases[] = {
    {"ThirtyThreeChannels",
     [] {
         BitWriter w;
         // 66 bytes are exactly one frame of 33 channels, so the whole-frame rule is kept and the
         // channel count is what is wrong.
         putHeader(w, {.sampleBytes = 66, .channels = 33});
         return w.finish();
     },
     kErrDamaged},
    {"NoChannels16",
     [] {
         BitWriter w;
         putHeader(w, {.sampleBytes = 4, .channels = 0});
         return w.finish();
     },
     kErrDamaged},
    {"NoChannels8",
     [] {
         BitWriter w;
         putHeader(w, {.sampleBytes = 4, .channels = 0, .bits = 8});
         return w.finish();
     },
     kErrDamaged},
    {"SampleBytesNotWholeFrames",
     [] {
         BitWriter w;
         // A stereo 16-bit frame has 4 bytes, so 6 bytes are one and a half frames.
         putHeader(w, {.sampleBytes = 6, .channels = 2});
         return w.finish();
     },
     kErrDamaged},
    {"EightBitNotWholeFrames",
     [] {
         BitWriter w;
         putHeader(w, {.sampleBytes = 7, .channels = 3, .bits = 8});
         return w.finish();
     },
     kErrDamaged},
    {"TwelveBits",
     [] {
         BitWriter w;
         putHeader(w, {.sampleBytes = 4, .channels = 1, .bits = 12});
         return w.finish();
     },
     kErrUnknownMethod},
    {"BlockLengthZero",
     [] {
         BitWriter w;
         putHeader(w, {.sampleBytes = 4, .channels = 1});
         putBlockHeader(w, 0, 0);
         return w.finish();
     },
     kErrDamaged},
    {"BlockLengthAbove4608",
     [] {
         BitWriter w;
         // The sample bytes do cover 5000 frames, which leaves the 4608 limit as the rule being
         // broken.
         putHeader(w, {.sampleBytes = 2 * 5000, .channels = 1});
         putBlockHeader(w, 0, 5000);
         return w.finish();
     },
     kErrDamaged},
    {"FullBlockPastTheSamples",
     [] {
         BitWriter w;
         putHeader(w, {.sampleBytes = 200, .channels = 1});
         w.putBits(0, 3);  // x = 0: 4608 frames
         return w.finish();
     },
     kErrDamaged},
    {"BlockPastTheSamples",
     [] {
         BitWriter w;
         putHeader(w, {.sampleBytes = 200, .channels = 1});
         // 200 bytes hold 100 mono frames; 101 is one too many while still within the block limit.
         putBlockHeader(w, 0, 101);
         return w.finish();
     },
     kErrDamaged},
    {"PrecisionOne",
     [] {
         return monoBlock([](BitWriter& w) { w.putBits(1, 1), w.putBits(0, 5), w.putBits(1, 6); });
     },
     kErrDamaged},
    {"PrecisionZero",
     [] {
         return monoBlock([](BitWriter& w) { w.putBits(1, 1), w.putBits(3, 5), w.putBits(0, 6); });
     },
     kErrDamaged},
    {"PrecisionThirtyFour",
     [] {
         return monoBlock(
             [](BitWriter& w) { w.putBits(1, 1), w.putBits(31, 5), w.putBits(34, 6); });
     },
     kErrDamaged},
    {"FixedPredictor5",
     [] { return monoBlock([](BitWriter& w) { w.putBits(0, 1), w.putBits(5, 3); }); }, kErrDamaged},
    {"FixedPredictor7",
     [] { return monoBlock([](BitWriter& w) { w.putBits(0, 1), w.putBits(7, 3); }); }, kErrDamaged},
    {"AdaptiveSumReaches2To30",
     [] {
         return monoBlock([](BitWriter& w) {
             w.putBits(0, 1), w.putBits(0, 3), w.putBits(1, 1);
             // k = 9: quotient 2^21 gives a magnitude of 2^30.
             w.putBits(0, 1);
             // 65,536 words of 32 zeros make the 2^21 zeros of the quotient. Shifted by k = 9 that
             // is 2^30, and the starting sum of 16384 takes the total past the limit.
             for (int i = 0; i < (1 << 21) / 32; ++i) w.putBits(0, 32);
             w.putBits(1, 1);
             w.putBits(0, 9);
         });
     },
     kErrDamaged},
    {"UnaryQuotientNeverEnds",
     [] {
         return monoBlock([](BitWriter& w) {
             w.putBits(0, 1), w.putBits(0, 3), w.putBits(0, 1), w.putBits(0, 4);
             // 96,000 zeros and no closing one: the quotient has to be stopped by something other
             // than its end mark.
             for (int i = 0; i < 3000; ++i) w.putBits(0, 32);
         });
     },
     kErrDamaged},
    {"LeadLongerThanTheEntry",
     [] {
         BitWriter w;
         putHeader(w, {.lead = 0x7FFFFFFF, .channels = 1});
         return w.finish();
     },
     kErrDamaged},
    {"TrailLongerThanTheEntry",
     [] {
         BitWriter w;
         putHeader(w, {.trail = 0x7FFFFFFF, .channels = 1});
         return w.finish();
     },
     kErrDamaged},
    {"SixteenBitSamplesPastTheEntry",
     [] {
         BitWriter w;
         // The size is even, hence a whole number of 2-byte frames, and far larger than the data
         // that follows.
         putHeader(w, {.sampleBytes = 0xFFFFFFF0u, .channels = 1});
         for (int i = 0; i < 100; ++i) w.putBits(0x12345678, 32);
         return w.finish();
     },
     kErrDamaged},
    {"EightBitSamplesPastTheEntry",
     [] {
         BitWriter w;
         putHeader(w, {.sampleBytes = 0xFFFFFFF0u, .channels = 1, .bits = 8});
         for (int i = 0; i < 100; ++i) w.putBits(0, 32);
         return w.finish();
     },
     kErrDamaged},
};

class DamagedStreams : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStreams, EndTheEntryWithAnError) {
    DecodeResult r = decodeStream(GetParam().build());
    EXPECT_EQ(r.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Limits, DamagedStreams, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamFormat, UnsupportedWidthStillCopiesTheLeadBytes) {
    BitWriter w;
    // The width is rejected after the lead has been copied, so the two lead bytes appear in the
    // output but no trail byte does.
    putHeader(w, {.lead = 2, .trail = 1, .sampleBytes = 4, .channels = 1, .bits = 24});
    w.putByte(0xAA);
    w.putByte(0xBB);
    DecodeResult r = decodeStream(w.finish());
    EXPECT_EQ(r.error, kErrUnknownMethod);
    EXPECT_EQ(r.output, (std::vector<uint8_t>{0xAA, 0xBB}));
}

TEST(StreamFormat, TrailIsCopiedAfterDamagedSamples) {
    BitWriter w;
    putHeader(w, {.trail = 2, .sampleBytes = 4, .channels = 1});
    putBlockHeader(w, 0, 2);
    w.putBits(0, 1);
    w.putBits(6, 3);  // damaged: predictor 6
    DecodeResult r = decodeStream(w.finish());
    EXPECT_EQ(r.error, kErrDamaged);
    // The two bytes are the trail; the damaged block adds no samples. Their values are not
    // checked, since the stream writes none for them.
    EXPECT_EQ(r.output.size(), 2u);
}

// frames must be a multiple of 4608, because each pass writes a full block whatever is left to do.
std::vector<uint8_t> longMonoStream(uint32_t frames) {
    BitWriter w;
    putHeader(w, {.sampleBytes = frames * 2, .channels = 1});
    for (uint32_t done = 0; done < frames; done += 4608) {
        w.putBits(0, 3);
        putPlainChannel(w, {});
        // The values run from -3 to 3, so with k = 4 each takes 6 bits and a block about 3.4 KB.
        for (int i = 0; i < 4608; ++i) putRice(w, i % 7 - 3, 4);
    }
    return w.finish();
}

// Volume parts that end exactly where the bit input's reads end leave
// packedLeft at 0 between reads; that is not the end of the data.
TEST(StreamFormat, PartsEndingAtEveryReadAreNotTakenForTheEnd) {
    std::vector<uint8_t> packed = longMonoStream(4608 * 60);
    // Guarantees that the input is refilled many times; with a short stream the part boundaries
    // would hardly be met.
    ASSERT_GT(packed.size(), size_t(BitInput::kBufferSize) * 10);
    DecodeResult whole = decodeStream(packed, {.noWrite = true});
    DecodeResult parts = decodeStream(packed, {.noWrite = true, .partsEndAtEachRead = true});
    EXPECT_EQ(whole.error, 0u);
    EXPECT_EQ(parts.error, 0u);
    EXPECT_EQ(parts.crc, whole.crc);

    BitWriter w;
    // Without samples the whole stream is lead bytes, which tests the plain copy across part ends
    // as well as the bit-by-bit reading above.
    putHeader(w, {.lead = 300000, .channels = 1});
    for (int i = 0; i < 300000; ++i) w.putByte(uint8_t(i * 7));
    std::vector<uint8_t> raw = w.finish();
    DecodeResult rawParts = decodeStream(raw, {.partsEndAtEachRead = true});
    EXPECT_EQ(rawParts.error, 0u);
    EXPECT_EQ(rawParts.output.size(), 300000u);
}

TEST(StreamFormat, FailedWriteEndsTheEntryWith28004) {
    DecodeResult r = decodeStream(longMonoStream(4608 * 20), {.failWrites = true});
    EXPECT_EQ(r.error, kErrWriteFailed);
}

TEST(StreamFormat, CancelledProgressStopsDecoding) {
    DecodeResult r = decodeStream(longMonoStream(4608 * 20), {.cancelAfter = 0});
    EXPECT_EQ(r.error, kErrCancelled);
    // 20 blocks would give 184,320 bytes; less than that shows that decoding stopped early rather
    // than reporting the error at the end.
    EXPECT_LT(r.output.size(), size_t(4608 * 2 * 20));
}

// ---------------------------------------------------------------------------

TEST(BytePredictor, FourthPredictorWorksOnUnsignedBytes) {
    BytePredictor p;
    p.reset();
    for (uint32_t b : {0u, 255u, 0u}) p.update(b);  // x1 = 0, x2 = 255, x3 = 0
    // (4*0 - 3*255 + 0) >> 1 = -383, modulo 256 = 129.
    EXPECT_EQ(p.predictionBy(4), 129u);
    EXPECT_EQ(p.predictionBy(2), 255u);  // 2*0 + 255
    // 765 modulo 256 is 253; in the same way predictor 5 below gives 1530 modulo 256 = 250.
    EXPECT_EQ(p.predictionBy(3), uint32_t(3 * 255) & 255);
    EXPECT_EQ(p.predictionBy(5), uint32_t(6 * 255) & 255);
}

TEST(BytePredictor, SwitchesAfter576SamplesFromTheFollowingSample) {
    BytePredictor p;
    p.reset();
    // A ramp: predictor 1 leaves only residual 1, predictor 0 leaves many values.
    uint32_t b = 0;
    // The mask makes the ramp wrap from 255 to 0, where the step is still 1 modulo 256.
    for (uint32_t i = 0; i < 576; ++i) p.update(b++ & 255);
    EXPECT_EQ(p.current(), 0u);
    // This is the 577th update. Choosing one update earlier would break the check above, and one
    // later the check below.
    p.update(b++ & 255);  // sample 576 still used predictor 0; the choice is made here
    EXPECT_EQ(p.current(), 1u);
    // Predictor 1 repeats the last byte: b is now 577, so the prediction is 576 & 255 = 64.
    EXPECT_EQ(p.prediction(), (b - 1) & 255);
}

}  // namespace
}  // namespace zbx::test
