// Every feature of the audio stream, written by the compressor (with its
// knobs forcing the rarely chosen ones) and read back by the decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "decoders/crc32.h"
#include "tests/support/audio_test_support.h"
#include "writer/audio_stream.h"

namespace zbx::test {
namespace {

// The shapes differ in how well they can be predicted, from constant silence to noise with nothing
// to predict. The cases pair them with the knobs to reach particular paths of the coder.
enum class Signal { kTone, kNoise, kLoud, kSilence, kSteps };

// Returns interleaved samples, one per channel for each frame, in the layout of WAV data: signed
// 16-bit with the low byte first, or unsigned 8-bit around 128. Zero frames give an empty vector.
std::vector<uint8_t> makeSamples(Signal kind, uint32_t channels, uint32_t bits, size_t frames,
                                 uint32_t seed) {
    // The standard fixes the sequence of mt19937, so a seed gives the same random numbers with
    // every library and a failing case can be repeated.
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            double v = 0;
            switch (kind) {
                case Signal::kTone:
                    // The first sine runs slightly faster in each further channel, so channels
                    // resemble each other without being equal. The last term adds noise of -32 to
                    // 31 sample steps; without the cast to int the subtraction would be unsigned
                    // and wrap below 32.
                    v = 0.4 * std::sin(i * (0.01 + 0.003 * c)) + 0.1 * std::sin(i * 0.37) +
                        (int(rng() % 64) - 32) / 32768.0;
                    break;
                case Signal::kNoise:
                    // Spreads evenly over -1 up to just under 1, so neighbouring samples say
                    // nothing about each other.
                    v = (int(rng() % 65536) - 32768) / 32768.0;
                    break;
                case Signal::kLoud:  // full scale square with odd sides
                    // Each level lasts seven frames and adjacent channels are in opposite phase.
                    // At 16 bits the levels are 32766 and -32767, so left minus right is 65533 or
                    // -65533: odd, and too large for a signed 16-bit number.
                    v = ((i / 7 + c) % 2) ? 0.99997 : -1.0;
                    break;
                case Signal::kSilence:
                    v = 0;
                    break;
                case Signal::kSteps:
                    // Five levels of 300 frames each, from -0.5 to 0.3, with each channel 0.01
                    // above the one before. Flat runs with sudden jumps favour different
                    // predictors from one stretch to the next.
                    v = ((i / 300) % 5) * 0.2 - 0.5 + c * 0.01;
                    break;
            }
            if (bits == 16) {
                int32_t s = int32_t(std::lround(v * 32767));
                s = std::max(-32768, std::min(32767, s));
                out.push_back(uint8_t(s));
                // The cast to unsigned makes the shift work on the two's complement bits: -2 is
                // stored as FE FF.
                out.push_back(uint8_t(uint32_t(s) >> 8));
            } else {
                // 8-bit samples have no sign, and silence is 128, not 0. A value of -1.0 becomes 1
                // and 1.0 would become 255.
                int32_t s = 128 + int32_t(std::lround(v * 127));
                out.push_back(uint8_t(std::max(0, std::min(255, s))));
            }
        }
    }
    return out;
}

// One row of kCases. The last two members have defaults, so a row names them only when the bytes
// around the samples matter.
struct RoundTripCase {
    const char* name;
    Signal signal;
    uint32_t channels;
    uint32_t bits;
    size_t frames;
    AudioStreamOptions options;
    // 44 is the length of a plain WAV header: 12 bytes of RIFF, 24 of format chunk and 8 of data
    // chunk header. The test fills it with a pattern, not a real header.
    size_t leadSize = 44;
    size_t trailSize = 0;
};

// Builds the options from knob names, so that a row shows only what it forces. Knobs left out keep
// the defaults of AudioStreamOptions. A name takes effect only through its line below, so a new
// knob needs one here.
AudioStreamOptions with(std::initializer_list<std::pair<const char*, int>> knobs) {
    AudioStreamOptions o;
    for (auto [key, value] : knobs) {
        std::string k = key;
        if (k == "level") o.level = value;
        if (k == "block") o.blockFrames = uint32_t(value);
        if (k == "independent") o.independentStereo = value != 0;
        if (k == "mode") o.stereoMode = value;
        if (k == "fixed") o.fixedPredictor = value;
        if (k == "order") o.lpcOrder = value;
        if (k == "precision") o.lpcPrecision = value;
        if (k == "filter") o.residualFilter = value;
        if (k == "rice") o.rice = value;
    }
    return o;
}

class AudioRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(AudioRoundTrip, DecodesToTheOriginalBytes) {
    const RoundTripCase& tc = GetParam();
    std::vector<uint8_t> samples = makeSamples(tc.signal, tc.channels, tc.bits, tc.frames, 7);
    std::vector<uint8_t> lead(tc.leadSize), trail(tc.trailSize);
    // 13 and 7 are odd, so both patterns run through all 256 byte values before they repeat. Their
    // different steps make swapped or shifted parts show up.
    for (size_t i = 0; i < lead.size(); ++i) lead[i] = uint8_t(i * 13 + 1);
    for (size_t i = 0; i < trail.size(); ++i) trail[i] = uint8_t(i * 7 + 3);
    // `in` only points into `samples`, which therefore has to stay unchanged until the stream is
    // written.
    AudioSamples in;
    in.data = samples.data();
    in.sampleBytes = samples.size();
    in.channels = tc.channels;
    in.bitsPerSample = tc.bits;
    AudioStream stream;
    ASSERT_TRUE(writeAudioStream(lead.data(), lead.size(), in, trail.data(), trail.size(),
                                 tc.options, stream));

    std::vector<uint8_t> expected = lead;
    expected.insert(expected.end(), samples.begin(), samples.end());
    expected.insert(expected.end(), trail.begin(), trail.end());
    // The checksum starts at all ones, runs over the 18 header bytes and then over lead, samples
    // and trail in output order. It is compared as it stands, without a final inversion.
    uint32_t crc = crc32Update(0xFFFFFFFFu, stream.header, 18);
    crc = crc32Update(crc, expected.data(), expected.size());

    DecodeResult result = decodeStream(stream.packed);
    ASSERT_EQ(result.error, 0u);
    ASSERT_EQ(result.output.size(), expected.size());
    EXPECT_TRUE(result.output == expected);
    EXPECT_EQ(result.crc, crc);
    // Progress is measured in sample bytes alone; lead and trail do not count.
    EXPECT_EQ(result.progressTotal, samples.size());
    // The stored CRC covers the stream header, so it is not the output's own.
    EXPECT_NE(result.crc, crc32Update(0xFFFFFFFFu, expected.data(), expected.size()));

    // Test-only mode writes nothing and keeps the same CRC.
    DecodeResult checked = decodeStream(stream.packed, {.noWrite = true});
    EXPECT_EQ(checked.error, 0u);
    EXPECT_TRUE(checked.output.empty());
    EXPECT_EQ(checked.crc, crc);
}

// Some lengths are chosen for their edges. 4608 * 2 + 333 frames leave a short block after two of
// 4608, and 2000 frames in blocks of 777 end with one of 446. LpcOrderAboveBlock has 20 frames for
// an order of 32. ManyPiecesOddBlocks has 1.8 million sample bytes in blocks of 4662, which does
// not divide 1 MiB, so a block straddles the edge between pieces.
const RoundTripCase kCases[] = {
    {"MonoSearch", Signal::kTone, 1, 16, 20000, with({})},
    {"MonoFastLevel", Signal::kTone, 1, 16, 9000, with({{"level", 1}})},
    {"MonoBestLevel", Signal::kTone, 1, 16, 9000, with({{"level", 9}})},
    {"Fixed0", Signal::kTone, 1, 16, 5000, with({{"fixed", 0}})},
    {"Fixed1", Signal::kTone, 1, 16, 5000, with({{"fixed", 1}})},
    {"Fixed2", Signal::kTone, 1, 16, 5000, with({{"fixed", 2}})},
    {"Fixed3", Signal::kTone, 1, 16, 5000, with({{"fixed", 3}})},
    {"Fixed3Noise", Signal::kNoise, 1, 16, 5000, with({{"fixed", 3}})},
    {"AdaptiveSelection", Signal::kTone, 1, 16, 5000, with({{"fixed", 4}})},
    {"AdaptiveSelectionSteps", Signal::kSteps, 2, 16, 5000, with({{"fixed", 4}, {"mode", 0}})},
    {"AdaptiveSelectionLoud", Signal::kLoud, 1, 16, 3000, with({{"fixed", 4}})},
    {"FixedRice", Signal::kTone, 1, 16, 5000, with({{"rice", 0}})},
    {"AdaptiveRice", Signal::kTone, 1, 16, 5000, with({{"rice", 1}})},
    {"AdaptiveRiceNoise", Signal::kNoise, 1, 16, 5000, with({{"rice", 1}, {"fixed", 3}})},
    {"LpcOrder1", Signal::kTone, 1, 16, 5000, with({{"order", 1}})},
    {"LpcOrder32", Signal::kTone, 1, 16, 5000, with({{"order", 32}})},
    {"LpcFilterOn", Signal::kTone, 1, 16, 5000, with({{"order", 8}, {"filter", 1}})},
    {"LpcFilterOff", Signal::kTone, 1, 16, 5000, with({{"order", 8}, {"filter", 0}})},
    {"LpcLowPrecision", Signal::kTone, 1, 16, 5000, with({{"order", 4}, {"precision", 3}})},
    {"LpcNoiseFixedRice", Signal::kNoise, 1, 16, 5000, with({{"order", 12}, {"rice", 0}})},
    {"LpcLoud", Signal::kLoud, 1, 16, 5000, with({{"order", 16}})},
    {"LpcOrderAboveBlock", Signal::kTone, 1, 16, 20, with({{"order", 32}})},
    {"StereoSearch", Signal::kTone, 2, 16, 12000, with({})},
    {"StereoMode0", Signal::kLoud, 2, 16, 5000, with({{"mode", 0}})},
    {"StereoMode1", Signal::kLoud, 2, 16, 5000, with({{"mode", 1}})},
    {"StereoMode2", Signal::kLoud, 2, 16, 5000, with({{"mode", 2}})},
    {"StereoMode3OddSides", Signal::kLoud, 2, 16, 5000, with({{"mode", 3}})},
    {"StereoMode3Noise", Signal::kNoise, 2, 16, 5000, with({{"mode", 3}})},
    {"IndependentStereoIgnoresMode", Signal::kTone, 2, 16, 5000,
     with({{"independent", 1}, {"mode", 3}})},
    {"ShortLastBlock", Signal::kTone, 2, 16, 4608 * 2 + 333, with({})},
    {"OneFrameBlocks", Signal::kTone, 1, 16, 40, with({{"block", 1}})},
    {"OddBlockLength", Signal::kNoise, 3, 16, 2000, with({{"block", 777}})},
    {"FullBlocksOnly", Signal::kTone, 1, 16, 4608 * 2, with({})},
    {"SampleBytes0_16", Signal::kTone, 2, 16, 0, with({}), 44, 9},
    {"SampleBytes0_8", Signal::kTone, 1, 8, 0, with({}), 44, 9},
    {"NoLeadLongTrail", Signal::kTone, 1, 16, 3000, with({}), 0, 50000},
    {"LongLead", Signal::kTone, 1, 16, 300, with({}), 80000, 3},
    {"Channels32", Signal::kTone, 32, 16, 700, with({})},
    {"Channels6", Signal::kSteps, 6, 16, 5000, with({})},
    {"Bytes8Mono", Signal::kTone, 1, 8, 30000, with({})},
    {"Bytes8Stereo", Signal::kTone, 2, 8, 30000, with({})},
    {"Bytes8StereoNoise", Signal::kNoise, 2, 8, 5000, with({})},
    {"Bytes8ThreeChannels", Signal::kTone, 3, 8, 10000, with({})},
    {"Bytes8Channels32", Signal::kSteps, 32, 8, 600, with({})},
    {"Bytes8Silence", Signal::kSilence, 1, 8, 50000, with({})},
    {"Silence16", Signal::kSilence, 2, 16, 10000, with({})},
    // Samples past the writer's 1 MiB pieces: blocks and contexts go on.
    {"ManyPiecesOddBlocks", Signal::kTone, 3, 16, 300000, with({{"block", 777}})},
    {"ManyPiecesBytes8Stereo", Signal::kTone, 2, 8, 700000, with({})},
    {"ManyPiecesBytes8ThreeChannels", Signal::kNoise, 3, 8, 400000, with({}), 3000000, 5},
};

// The row's name becomes part of the test name, as in
// Features/AudioRoundTrip.DecodesToTheOriginalBytes/Fixed0. Names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Features, AudioRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioRoundTrip, EntriesOfOnePassShareTheDecoderWithoutCarryingState) {
    // 8-bit then 16-bit then 8-bit again: models and predictors start afresh.
    std::vector<std::vector<uint8_t>> entries, expected;
    // The 2-channel 8-bit layout comes back after a 16-bit entry, so anything kept from its first
    // use would spoil the second.
    const std::pair<uint32_t, uint32_t> layouts[] = {{2, 8}, {1, 16}, {2, 8}, {3, 8}, {2, 16}};
    uint32_t seed = 1;
    for (auto [channels, bits] : layouts) {
        // The seed moves on with each entry, so the two entries of equal layout hold different
        // samples and cannot pass for each other.
        std::vector<uint8_t> samples = makeSamples(Signal::kTone, channels, bits, 3000, seed++);
        AudioSamples in{samples.data(), samples.size(), channels, bits};
        AudioStream stream;
        // Lead and trail may be null when their sizes are 0; the output is then the samples alone.
        ASSERT_TRUE(writeAudioStream(nullptr, 0, in, nullptr, 0, {}, stream));
        entries.push_back(stream.packed);
        expected.push_back(samples);
    }
    // All entries go through one call, unlike the cases above, which decode one stream each.
    std::vector<DecodeResult> results = decodeEntries(entries);
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].error, 0u) << i;
        EXPECT_TRUE(results[i].output == expected[i]) << i;
    }
}

}  // namespace
}  // namespace zbx::test
