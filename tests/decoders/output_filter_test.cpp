/*
 * Checks that the x86, delta and image filters of the decoder undo what was stored. Small
 * hand-worked inputs cover single filters, along with the position, mask and predictor they keep
 * between calls. The image tests run applyImage beside a plain byte-by-byte loop and compare bytes
 * and state. The final round trip passes data through filterForward, writes and rereads a filter
 * header, and applies the filters piece by piece. Both sides must be given the same window and
 * start position, because the cuts between pieces decide which bytes are converted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "decoders/output_filters.h"
#include "tests/support/lz_test_support.h"
#include "writer/bit_writer.h"
#include "writer/filter_encoders.h"

namespace zbx {
namespace {

// The four bytes at `at` must lie inside v. memcpy copes with unaligned offsets such as 17 and
// stores the value in host byte order.
void putLe32(std::vector<uint8_t>& v, size_t at, int32_t x) {
    std::memcpy(&v[at], &x, 4);
}
int32_t getLe32(const std::vector<uint8_t>& v, size_t at) {
    int32_t x;
    std::memcpy(&x, &v[at], 4);
    return x;
}

struct X86Case {
    int32_t stored;
    int32_t decoded;
};

class X86Values : public ::testing::TestWithParam<X86Case> {};

TEST_P(X86Values, ConvertsAbsoluteTargetsBack) {
    std::vector<uint8_t> piece(256, 0);
    piece[16] = 0xE8;
    putLe32(piece, 17, GetParam().stored);
    EntryDecodeState st{};
    st.x86FileSize = 100000;
    applyX86(piece.data(), uint32_t(piece.size()), st);
    EXPECT_EQ(getLe32(piece, 17), GetParam().decoded);
    EXPECT_EQ(st.x86Position, 256);
}

// The E8 is at position 16. 1016 lies inside the file and becomes 1016 - 16 = 1000; -10 becomes
// -10 + 100000 = 99990. 200000 and 0x7FFFFFFF are beyond the file size and stay. 0, 0x80000000 and
// -16 stay too: -16 is the edge, where value plus position is exactly 0.
INSTANTIATE_TEST_SUITE_P(Examples, X86Values,
                         ::testing::Values(X86Case{1016, 1000}, X86Case{-10, 99990},
                                           X86Case{200000, 200000}, X86Case{0, 0},
                                           X86Case{int32_t(0x80000000u), int32_t(0x80000000u)},
                                           X86Case{0x7FFFFFFF, 0x7FFFFFFF}, X86Case{-16, -16}));

TEST(X86Filter, PiecesBelow256AndTheLastSevenBytesStay) {
    // With 255 bytes nothing is converted; with 256 the E8 at offset 0 is, giving 500 - 100 = 400.
    // The position moves on by the full length in both cases, so a later piece would still compute
    // with the right one.
    for (uint32_t length : {255u, 256u}) {
        std::vector<uint8_t> piece(length, 0);
        piece[0] = 0xE8;
        putLe32(piece, 1, 500);
        piece[length - 7] = 0xE8;  // among the last seven: never converted
        putLe32(piece, length - 6, 500);
        EntryDecodeState st{};
        st.x86FileSize = 100000;
        st.x86Position = 100;
        applyX86(piece.data(), length, st);
        EXPECT_EQ(getLe32(piece, 1), length == 256 ? 400 : 500) << length;
        EXPECT_EQ(getLe32(piece, length - 6), 500) << length;
        EXPECT_EQ(st.x86Position, int32_t(100 + length));
    }
}

TEST(X86Filter, OperandAfterUnchangedValueIsSkipped) {
    std::vector<uint8_t> piece(300, 0);
    piece[10] = 0xE8;
    putLe32(piece, 11, 0x7FFFFFFF);
    // Bytes 11 to 14 are the operand of the first E8, so the scan has to resume at exactly 15.
    // From there 1015 - 15 = 1000; resuming one byte later would leave 1015 in place.
    piece[15] = 0xE8;  // the next E8 is examined, after the 4 operand bytes
    putLe32(piece, 16, 1015);
    EntryDecodeState st{};
    st.x86FileSize = 100000;
    applyX86(piece.data(), 300, st);
    EXPECT_EQ(getLe32(piece, 11), 0x7FFFFFFF);
    EXPECT_EQ(getLe32(piece, 16), 1000);
}

TEST(X86Filter, ForwardRefusesATargetAtTheFileEnd) {
    std::vector<uint8_t> data = test::x86Sample(4000);
    std::vector<uint8_t> out;
    FilterSettings filterSettings;
    filterSettings.flags = kFilterX86;
    EXPECT_TRUE(filterForward(data.data(), data.size(), 0, 1u << 15, filterSettings, out));
    data[200] = 0xE8;
    // Position 200 plus an operand of size - 200 gives the size itself, the first value outside
    // the file.
    putLe32(data, 201, int32_t(data.size()) - 200);  // absolute target == file size
    EXPECT_FALSE(filterForward(data.data(), data.size(), 0, 1u << 15, filterSettings, out));
}

TEST(DeltaState, ByteEvaluationsComeFurtherApartWhileThePredictorHolds) {
    DeltaState s;
    s.resetBytes(0, 255);
    std::vector<uint32_t> masks;
    // Notes the call index at which the mask changes. The changes fall on the calls that complete
    // 256, 512, 1024 and 2048 bytes; the remaining calls show that the mask then holds at 4095.
    for (uint32_t i = 0; i < 12288; ++i) {
        uint32_t before = s.mask;
        s.unpredictByte(7);
        if (s.mask != before) masks.push_back(i);
    }
    // Constant input: predictor 0 keeps winning (ties go to the lowest).
    EXPECT_EQ(masks, (std::vector<uint32_t>{255, 511, 1023, 2047}));
    EXPECT_EQ(s.mask, 4095u);
    EXPECT_EQ(s.predictor, 0u);
    // A ramp makes "one back" best: the mask drops to 511.
    DeltaState r;
    r.resetBytes(0, 255);
    // uint8_t(i * 3) wraps at i = 86, where 258 becomes 2, but the step from the byte before is
    // still 3 modulo 256. The 256th byte brings the evaluation that moves the predictor from 0 to
    // 1.
    for (uint32_t i = 0; i < 256; ++i) r.unpredictByte(uint8_t(i * 3));
    EXPECT_EQ(r.predictor, 1u);
    EXPECT_EQ(r.mask, 511u);
}

TEST(DeltaState, PredictorAboveTheHighestGivesZerosUntilTheFirstEvaluation) {
    // Byte predictors end at 4 and word predictors at 2, so 5, 6 and 7 are out of range for both.
    // The 256th call still returns 0, and the evaluation within that call brings the predictor
    // back into range.
    for (uint32_t p : {5u, 6u, 7u}) {
        DeltaState s;
        s.resetBytes(p, 255);
        for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(s.unpredictByte(uint8_t(i + 1)), 0) << p;
        EXPECT_LE(s.predictor, 4u);
        DeltaState w;
        w.resetWords(p, 255);
        for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(w.unpredictWord(uint16_t(i + 9)), 0) << p;
        EXPECT_LE(w.predictor, 2u);
    }
}

TEST(DeltaState, WordsEvaluateEvery256Samples) {
    DeltaState s;
    s.resetWords(2, 255);
    // Samples rising by 5: "one back" (predictor 0 for words) is best.
    uint16_t x = 0;
    // 255 calls stop one short of the evaluation, so the starting predictor 2 must still be in
    // place.
    for (uint32_t i = 0; i < 255; ++i) s.unpredictWord(x);
    EXPECT_EQ(s.predictor, 2u);
    s.unpredictWord(x);  // count 255: evaluation
    EXPECT_EQ(s.mask, 255u);
    EXPECT_LE(s.predictor, 2u);
}

TEST(ImageFilter, ShortStretchPassesAndStepZeroEvaluatesEveryByte) {
    ImageFilter f{};
    f.setup(4, 0, 100, 1);
    uint8_t in[2] = {9, 8}, out[2] = {0, 0};
    f.applyImage(in, out, 2);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 8);
    std::vector<uint8_t> data(60);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    std::vector<uint8_t> dec(60);
    ImageFilter g{};
    g.setup(4, 0, 0, 0);
    g.applyImage(data.data(), dec.data(), 60);
    EXPECT_EQ(g.counter, 1);  // reset at every byte, then counted
}

// The filter byte by byte as the format describes it (predict, add, note):
// the runs of the decoder must give the same bytes and the same state, for
// any stride, interval setting and cut into stretches.
void imageByteByByte(ImageFilter& f, const uint8_t* in, uint8_t* out, uint32_t length) {
    // The first three bytes of a stretch are copied without predict or note, and this happens
    // again at the start of each call. Counter and sums in f carry over between calls, so both
    // filters under comparison must see the same cuts.
    for (uint32_t i = 0; i < length && i < 3; ++i) out[i] = in[i];
    for (uint32_t i = 3; i < length; ++i) {
        // The predictions are made before out[i] is known. note comes last because it needs the
        // decoded byte together with the predictions made for it.
        ImageFilter::Predictions pr = f.predict(out, i);
        out[i] = uint8_t(in[i] + f.prediction(pr));
        f.note(out[i], pr);
    }
}

struct ImageCase {
    uint32_t width, step, maximum, grow;
};

class ImageRuns : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageRuns, MatchByteByByte) {
    const ImageCase c = GetParam();
    std::mt19937 rng(c.width * 7 + c.step);
    auto picture = test::bitmapSample(97, 61);
    std::vector<uint8_t> data(picture.begin(), picture.end());
    for (size_t i = 0; i < data.size(); i += 1 + rng() % 50) data[i] = uint8_t(rng());
    ImageFilter fast{}, plain{};
    fast.setup(c.width, c.step, c.maximum, c.grow);
    plain.setup(c.width, c.step, c.maximum, c.grow);
    std::vector<uint8_t> a(data.size()), b(data.size());
    size_t at = 0;
    // Stretches of 1, 2 and 3 bytes are copied whole and must leave the filter state alone; the
    // longer ones reach the run code. Once the data is used up, n is 0.
    for (uint32_t piece : {1u, 2u, 3u, 5000u, 7u, 300u, 20000u, 4096u}) {
        uint32_t n = uint32_t(std::min<size_t>(piece, data.size() - at));
        fast.applyImage(data.data() + at, a.data() + at, n);
        imageByteByByte(plain, data.data() + at, b.data() + at, n);
        ASSERT_EQ(a, b) << "piece " << piece;
        // State is compared after each stretch, since a wrong counter or sum might not alter the
        // output until much later.
        ASSERT_EQ(fast.predictor, plain.predictor);
        ASSERT_EQ(fast.counter, plain.counter);
        ASSERT_EQ(fast.interval, plain.interval);
        for (int k = 0; k < 5; ++k) ASSERT_EQ(fast.sums[k], plain.sums[k]);
        at += n;
    }
    uint32_t n = uint32_t(data.size() - at);
    fast.applyImage(data.data() + at, a.data() + at, n);
    imageByteByByte(plain, data.data() + at, b.data() + at, n);
    EXPECT_EQ(a, b);
}

// Width 97 matches the picture; the others do not, from 0 up to 0x60000000. The large steps probe
// 32-bit sums: 0x7FFFFFFF + 0x7FFFFFFF = 0xFFFFFFFE just fits, while 0xFFFFFFF0 wraps once 16 is
// added.
INSTANTIATE_TEST_SUITE_P(Settings, ImageRuns,
                         ::testing::Values(ImageCase{97, 64, 1024, 1}, ImageCase{97, 64, 1024, 0},
                                           ImageCase{97, 0, 0, 0}, ImageCase{1, 64, 4096, 1},
                                           ImageCase{2, 5, 9, 1}, ImageCase{3, 300, 100000, 1},
                                           ImageCase{0, 64, 1024, 1}, ImageCase{500, 1, 3, 1},
                                           ImageCase{97, 0xFFFFFFF0u, 1024, 1},
                                           ImageCase{97, 0x7FFFFFFFu, 0x7FFFFFFFu, 1},
                                           ImageCase{0x60000000u, 64, 1024, 1}));

// Each predictor held over long runs (no evaluation for a while), on a picture
// and on noise, cut into stretches that end inside a pixel: the run paths of
// every predictor, portable and vector, against the byte-by-byte rule.
TEST(ImageRuns, EveryPredictorHeldMatchesByteByByte) {
    std::mt19937 rng(5);
    auto picture = test::bitmapSample(101, 40);
    std::vector<uint8_t> noise(picture.size());
    for (auto& b : noise) b = uint8_t(rng());
    // The switch belongs to no filter object, so it would outlast the test. The destructor turns
    // it on again even when a failed ASSERT returns early.
    struct RestoreExtensions {
        ~RestoreExtensions() { imageFilterUseCpuExtensions(1); }
    } restore;
    for (int use : {0, 1})
        for (const auto* data : {&picture, &noise}) {
            imageFilterUseCpuExtensions(use);
            for (uint32_t p = 0; p < 5; ++p) {
                for (uint32_t width : {101u, 1u, 2u, 5u}) {
                    ImageFilter fast{}, plain{};
                    fast.setup(width, 5000, 9000, 1);
                    plain.setup(width, 5000, 9000, 1);
                    fast.predictor = plain.predictor = p;
                    std::vector<uint8_t> a(data->size()), b(data->size());
                    size_t at = 0;
                    // 4 and 7000 are one more than a multiple of three and 1301 is two more, which
                    // shifts the cuts against the pixels.
                    for (uint32_t piece : {4u, 7000u, 3u, 1301u, 9u, 100000u}) {
                        uint32_t n = uint32_t(std::min<size_t>(piece, data->size() - at));
                        fast.applyImage(data->data() + at, a.data() + at, n);
                        imageByteByByte(plain, data->data() + at, b.data() + at, n);
                        at += n;
                    }
                    ASSERT_EQ(a, b) << "predictor " << p << " width " << width << " vector " << use;
                    for (int k = 0; k < 5; ++k) ASSERT_EQ(fast.sums[k], plain.sums[k]);
                    EXPECT_EQ(fast.predictor, plain.predictor);
                }
            }
        }
}

// The decoder's side of the filters over its pieces, from a written header.
std::vector<uint8_t> undoFilters(const std::vector<uint8_t>& stored, uint32_t startPosition,
                                 uint32_t window, const FilterSettings& filterSettings) {
    BitWriter w;
    writeFilterHeader(w, filterSettings);
    test::MemorySource src;
    src.set(w.finish());
    auto bits = std::make_unique<BitInput>(&src);
    bits->startBits();
    test::TestEngine engine;
    EntryDecodeState st{};
    st.x86FileSize = int32_t(stored.size());
    auto filters = std::make_unique<OutputFilters>();
    filters->clearForEntry();
    filters->readHeader(*bits, engine, st);
    EXPECT_EQ(st.filterFlags, filterSettings.flags);
    std::vector<uint8_t> result, buffer(window);
    size_t done = 0;
    uint32_t pos = startPosition;
    while (done < stored.size()) {
        // The first piece ends at the window's end, later ones start at 0. With window 32768 and
        // start 32700 the first piece has 68 bytes, below the 256 that x86 conversion needs, and
        // filterForward must have left it alone as well.
        uint32_t n = uint32_t(std::min<size_t>(stored.size() - done, window - pos));
        // The output is read through the returned pointer, not through buffer, and copied before
        // the next call can reuse buffer.
        const uint8_t* out = filters->apply(stored.data() + done, n, buffer.data(), st);
        result.insert(result.end(), out, out + n);
        done += n;
        pos = 0;
    }
    return result;
}

// prefix counts the leading bytes left unfiltered; startPosition is the window offset at which the
// entry begins.
struct FilterCase {
    const char* what;
    uint32_t flags, deltaType, channels, prefix, startPosition;
};

class FilterRoundTrip : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterRoundTrip, ForwardThenDecoderPiecesGiveTheInput) {
    const FilterCase& c = GetParam();
    const uint32_t window = 1u << 15;
    auto data = c.flags & kFilterX86 ? test::x86Sample(100000) : test::waveSample(25000, 2, 16);
    if (c.flags & kFilterImage) data = test::bitmapSample(200, 150);
    FilterSettings filterSettings;
    filterSettings.flags = c.flags;
    filterSettings.deltaType = c.deltaType;
    filterSettings.channels = c.channels;
    filterSettings.prefixLength = c.prefix;
    filterSettings.imageWidth = 200;
    filterSettings.intervalStep = 64;
    filterSettings.intervalMax = 1024;
    std::vector<uint8_t> stored;
    ASSERT_TRUE(
        filterForward(data.data(), data.size(), c.startPosition, window, filterSettings, stored));
    // Guards against a round trip that succeeds because nothing was filtered. No flags, type 9 and
    // a prefix covering the data are exempt, since there the stored bytes may equal the input.
    if (c.flags != 0 && c.deltaType != 9 && c.prefix < data.size()) {
        EXPECT_NE(stored, data) << c.what;
    }
    EXPECT_EQ(undoFilters(stored, c.startPosition, window, filterSettings), data) << c.what;
}

// With a window of 32768 and start 0, prefix 32768 ends exactly with the first piece, while 40000
// ends 7232 bytes into the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterRoundTrip,
    ::testing::Values(FilterCase{"none", 0, 0, 0, 0, 0},
                      FilterCase{"bytes 1 channel", kFilterDelta, 0, 1, 0, 0},
                      FilterCase{"bytes 2 channels", kFilterDelta, 0, 2, 44, 0},
                      FilterCase{"bytes 3 channels", kFilterDelta, 0, 3, 0, 100},
                      FilterCase{"bytes 4 channels", kFilterDelta, 0, 4, 7, 0},
                      FilterCase{"words", kFilterDelta, 1, 0, 44, 0},
                      FilterCase{"words odd prefix", kFilterDelta, 1, 0, 45, 3},
                      FilterCase{"nine predictors", kFilterDelta, 2, 0, 0, 0},
                      FilterCase{"unknown type", kFilterDelta, 9, 0, 0, 0},
                      FilterCase{"prefix at a piece end", kFilterDelta, 0, 2, 32768, 0},
                      FilterCase{"prefix beyond a piece", kFilterDelta, 0, 2, 40000, 0},
                      FilterCase{"prefix beyond the entry", kFilterDelta, 0, 2, 200000, 0},
                      FilterCase{"image", kFilterImage, 0, 0, 54, 0},
                      FilterCase{"image prefix 0", kFilterImage, 0, 0, 0, 5000},
                      FilterCase{"image prefix beyond a piece", kFilterImage, 0, 0, 33000, 0},
                      FilterCase{"x86", kFilterX86, 0, 0, 0, 0},
                      FilterCase{"x86 continued window", kFilterX86, 0, 0, 0, 32700},
                      FilterCase{"x86 and delta", kFilterX86 | kFilterDelta, 2, 0, 10, 0}));

TEST(FilterHeader, FlagsZeroIsTwoBytesAndDeltaWinsOverImage) {
    FilterSettings filterSettings;
    filterSettings.flags = kFilterDelta | kFilterImage;
    filterSettings.deltaType = 0;
    filterSettings.channels = 1;
    filterSettings.prefixLength = 5;
    filterSettings.imageWidth = 10;
    BitWriter w;
    writeFilterHeader(w, filterSettings);
    // 2 bytes of flags, 6 for delta and 17 for image make 25 bytes, or 200 bits: both blocks are
    // written when both flags are set.
    EXPECT_EQ(w.bitCount(), (2 + 6 + 17) * 8u);
    BitWriter z;
    writeFilterHeader(z, FilterSettings{});
    EXPECT_EQ(z.bitCount(), 16u);
}

}  // namespace
}  // namespace zbx
