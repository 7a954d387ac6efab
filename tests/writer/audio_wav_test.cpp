// WAV files through the compressor's entry point: the header and whatever
// follows the samples survive byte for byte, and the stored CRC is the one
// the extractor computes.
#include <gtest/gtest.h>

// GCC 12 reports a false overflow in vector<uint8_t>::push_back at -O3.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/support/audio_test_support.h"
#include "writer/audio_wav.h"
#include "writer/encoder.h"

namespace zbx::test {
namespace {

// Low byte first, as WAV files need it: 0xFFFE is written FE FF. Bits above the sixteenth are
// dropped.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
// Copies exactly four characters without the terminator, so a shorter name must be padded with
// blanks, as in "fmt ".
void tag(std::vector<uint8_t>& v, const char* t) {
    v.insert(v.end(), t, t + 4);
}

// The defaults describe a plain 16-bit stereo PCM file, and each case names only what differs. The
// cases use designated initializers, which must follow the order of these members.
struct WavShape {
    uint32_t channels = 2;
    uint32_t bits = 16;
    uint32_t frames = 5000;
    // The format tag of the WAV header: 1 is PCM, 3 is floating point, and 0xFFFE means that a
    // longer header names the real format.
    uint32_t format = 1;
    bool listChunkFirst = false;
    size_t extraAfterData = 0;      // a chunk after the samples
    uint32_t brokenFrameBytes = 0;  // bytes of a partial last frame
    bool dataSizeTooLarge = false;
};

std::vector<uint8_t> makeWav(const WavShape& s) {
    std::vector<uint8_t> v;
    v.reserve(size_t(s.frames) * s.channels * 2 + s.extraAfterData + 256);
    tag(v, "RIFF");
    // A placeholder for the RIFF size, which is filled in at the end when the length is known.
    put32(v, 0);
    tag(v, "WAVE");
    // The chunk says 5 bytes but takes 6. A reader that skips only the stated size lands on the
    // pad byte and misses "fmt ".
    if (s.listChunkFirst) {
        tag(v, "LIST");
        put32(v, 5);
        v.insert(v.end(), {'a', 'b', 'c', 'd', 'e', 0});  // odd size plus pad byte
    }
    tag(v, "fmt ");
    // Bytes in one frame, for example 2 channels * 16 bits / 8 = 4.
    uint32_t blockAlign = s.channels * s.bits / 8;
    put32(v, s.format == 0xFFFE ? 40 : 16);
    put16(v, s.format);
    put16(v, s.channels);
    put32(v, 44100);
    put32(v, 44100 * blockAlign);
    put16(v, blockAlign);
    put16(v, s.bits);
    if (s.format == 0xFFFE) {
        // The extension brings the chunk from 16 to 40 bytes: 2 for this size field and 22 for
        // what follows, made up of 2, 4 and the 16 bytes of the GUID.
        put16(v, 22);
        put16(v, s.bits);
        put32(v, 3);
        put16(v, 1);  // PCM sub-format GUID
        v.insert(v.end(), {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
    }
    tag(v, "data");
    uint32_t dataBytes = s.frames * blockAlign + s.brokenFrameBytes;
    // The data size includes a partial last frame: 5000 stereo frames and 3 odd bytes give 20003.
    // The oversized variant claims 1000 bytes more than were written, like a recording that was
    // cut short.
    put32(v, s.dataSizeTooLarge ? dataBytes + 1000 : dataBytes);
    for (uint32_t i = 0; i < s.frames * s.channels; ++i) {
        // A sine with a small sawtooth of 0 to 4 on top, so it can be predicted well but not
        // perfectly. The 8-bit files divide it by 256, which leaves swings of at most 31 around
        // 128.
        int32_t x = int32_t(8000 * std::sin(i * 0.013)) + int32_t(i % 5);
        if (s.bits == 16)
            put16(v, uint32_t(x) & 0xFFFF);
        else
            v.push_back(uint8_t(128 + x / 256));
    }
    for (uint32_t i = 0; i < s.brokenFrameBytes; ++i) v.push_back(uint8_t(0x55 + i));
    if (s.extraAfterData) {
        tag(v, "junk");
        put32(v, uint32_t(s.extraAfterData));
        for (size_t i = 0; i < s.extraAfterData; ++i) v.push_back(uint8_t(i));
    }
    // The RIFF size leaves out the tag and the size field itself, 8 bytes in all. memcpy stores it
    // in the machine's own byte order, which is the file's order on a little-endian machine.
    uint32_t riff = uint32_t(v.size() - 8);
    std::memcpy(v.data() + 4, &riff, 4);
    return v;
}

struct WavCase {
    const char* name;
    WavShape shape;
    bool isWav;
};

class WavFiles : public ::testing::TestWithParam<WavCase> {};

// Files that are not taken for WAV go through the same encoder and must come back whole too; only
// the compression check is left out for them.
TEST_P(WavFiles, RoundTripThroughTheCompressor) {
    const WavCase& tc = GetParam();
    std::vector<uint8_t> file = makeWav(tc.shape);
    EXPECT_EQ(looksLikeWav(file.data(), file.size()), tc.isWav);

    EncoderSettings settings;
    settings.method = 5;
    std::string error;
    auto encoder = makeAudioEncoder(settings, error);
    ASSERT_TRUE(encoder) << error;
    EncodedEntry entry;
    ASSERT_TRUE(encoder->encode(file.data(), file.size(), "a.wav", false, entry, error)) << error;
    EXPECT_EQ(entry.method, 5u);
    ASSERT_TRUE(entry.hasStoredCrc);
    // Shows that the samples were really modelled and not just carried along. For Stereo16 the
    // file has 20044 bytes, so the packed data must stay below 15033. Very short files are exempt
    // because fixed costs weigh too much there.
    if (tc.isWav && tc.shape.frames > 1000) {
        EXPECT_LT(entry.packed.size(), file.size() * 3 / 4);
    }

    DecodeResult r = decodeStream(entry.packed);
    ASSERT_EQ(r.error, 0u);
    EXPECT_TRUE(r.output == file);
    // The encoder's stored value must equal the decoder's without any conversion, since this
    // comparison decides whether an entry counts as intact.
    EXPECT_EQ(r.crc, entry.storedCrc);
}

const WavCase kWavCases[] = {
    {"Stereo16", {}, true},
    {"Mono16", {.channels = 1}, true},
    {"Mono8", {.channels = 1, .bits = 8}, true},
    {"Stereo8", {.channels = 2, .bits = 8}, true},
    {"Surround8", {.channels = 6, .bits = 8, .frames = 3000}, true},
    {"Surround16", {.channels = 6, .bits = 16, .frames = 3000}, true},
    {"Extensible", {.format = 0xFFFE}, true},
    {"ChunkBeforeFormat", {.listChunkFirst = true}, true},
    {"ChunkAfterData", {.extraAfterData = 333}, true},
    {"BrokenLastFrame", {.brokenFrameBytes = 3}, true},
    {"DataSizePastTheEnd", {.dataSizeTooLarge = true}, true},
    {"Empty", {.frames = 0}, true},
    {"TwentyFourBitIsStoredWhole", {.bits = 24, .frames = 100}, false},
    {"FloatIsStoredWhole", {.format = 3}, false},
};

INSTANTIATE_TEST_SUITE_P(Layouts, WavFiles, ::testing::ValuesIn(kWavCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no WAV header to find, the encoder has no samples to model, and the text still has to come
// back unchanged with a matching CRC.
TEST(WavFiles, NonWavDataIsStoredAsLeadBytes) {
    std::vector<uint8_t> text(1000, 'x');
    EXPECT_FALSE(looksLikeWav(text.data(), text.size()));
    EncoderSettings settings;
    std::string error;
    EncodedEntry entry;
    ASSERT_TRUE(makeAudioEncoder(settings, error)
                    ->encode(text.data(), text.size(), "a.txt", false, entry, error));
    DecodeResult r = decodeStream(entry.packed);
    EXPECT_EQ(r.error, 0u);
    EXPECT_EQ(r.output, text);
    EXPECT_EQ(r.crc, entry.storedCrc);
}

// A source that notes how it is read and fails past `failAt`.
class WatchedSource : public EntrySource {
  public:
    // Keeps a reference and no copy, so the vector must outlive the source.
    explicit WatchedSource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, uint8_t* out, size_t n) override {
        // Noted before the checks, so a read that is refused counts as well.
        largestRead = std::max(largestRead, n);
        // A read that ends exactly at failAt still succeeds; one that goes a byte further fails
        // whole and copies nothing.
        if (offset + n > failAt || offset + n > bytes_.size()) return false;
        std::memcpy(out, bytes_.data() + offset, n);
        return true;
    }
    uint64_t failAt = ~uint64_t(0);
    size_t largestRead = 0;

  private:
    const std::vector<uint8_t>& bytes_;
};

class LimitedSink : public PackedSink {
  public:
    bool write(const uint8_t* data, size_t n) override {
        // A write is taken whole or not at all, so `bytes` never grows past the limit and keeps
        // what came before the refusal.
        if (bytes.size() + n > limit) return false;
        bytes.insert(bytes.end(), data, data + n);
        return true;
    }
    size_t limit = ~size_t(0);
    std::vector<uint8_t> bytes;
};

TEST(WavFiles, LongFilesAreReadAndPackedInPieces) {
    // 6.4 MB of samples: read a piece at a time, packed bytes handed on as
    // they are made, a failure at either end reported as such.
    std::vector<uint8_t> file = makeWav({.frames = 1600000});
    EncoderSettings settings;
    settings.method = 5;
    std::string error;
    auto encoder = makeAudioEncoder(settings, error);
    EncodedEntry entry;
    WatchedSource source(file);
    LimitedSink sink;
    ASSERT_TRUE(encoder->encodeStream(source, "a.wav", false, sink, entry, error)) << error;
    // 1 << 20 is 1 MiB. The file is about six times as long, so reading it in one go would be
    // noticed.
    EXPECT_LE(source.largestRead, size_t(1) << 20);
    DecodeResult r = decodeStream(sink.bytes);
    ASSERT_EQ(r.error, 0u);
    EXPECT_TRUE(r.output == file);
    EXPECT_EQ(r.crc, entry.storedCrc);

    WatchedSource cut(file);
    // Half of the file is about 3.2 MB, far into the samples: several pieces are read before the
    // failure, so it strikes in the middle of the stream.
    cut.failAt = file.size() / 2;
    LimitedSink ignored;
    EXPECT_FALSE(encoder->encodeStream(cut, "a.wav", false, ignored, entry, error));
    EXPECT_EQ(error, "cannot read the entry's data");
    LimitedSink full;
    // Half the size of the successful run, so the sink refuses after part of the data has been
    // accepted. The same encoder is used again after a failed run, and `source` can be reused
    // because each read names its offset.
    full.limit = sink.bytes.size() / 2;
    EXPECT_FALSE(encoder->encodeStream(source, "a.wav", false, full, entry, error));
    EXPECT_EQ(error, "cannot keep the packed data");
}

TEST(WavFiles, TruncatedHeadersAreNotWav) {
    std::vector<uint8_t> file = makeWav({});
    // The header is 44 bytes long. 12 ends after "WAVE", 20 before the format fields, 30 inside
    // them, and 43 is one byte short of the complete data chunk header.
    for (size_t cut : {0, 4, 11, 12, 20, 30, 43})
        EXPECT_FALSE(looksLikeWav(file.data(), cut)) << cut;
    EXPECT_TRUE(looksLikeWav(file.data(), 44));  // the samples may be cut off
}

}  // namespace
}  // namespace zbx::test
