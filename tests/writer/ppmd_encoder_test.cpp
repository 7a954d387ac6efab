// The method 6 compressor's settings: levels, limits and the memory it picks.
#include "writer/ppmd_encoder.h"
#include "tests/support/ppmd_test_support.h"

namespace zbx::ppmdtest {
namespace {

// Reads the stream's model header back: continueModel, order, memory.
struct Header {
    uint32_t continueModel, order, memoryMiB;
};
// The bit reader has to be started before the range decoder, and the fields read in stream order:
// 1 bit, then 8 and 10 bits. When the first bit is set no settings follow, so order and memory
// stay 0.
Header readHeader(const Bytes& packed) {
    PackedBytes source;
    source.set(packed);
    BitInput bits(&source);
    bits.startBits();
    RangeDecoder rc(&bits);
    rc.start();
    Header h{rc.directBits(1), 0, 0};
    if (!h.continueModel) {
        h.order = rc.directBits(8);
        h.memoryMiB = rc.directBits(10);
    }
    return h;
}

// Builds a new encoder on each call, so nothing carries over between calls. Tests of continued
// entries must keep an encoder of their own.
Bytes encodeWith(const EncoderSettings& settings, const Bytes& data, bool continueState = false) {
    std::string error;
    auto encoder = makePpmdEncoder(settings, error);
    EXPECT_TRUE(encoder) << error;
    EncodedEntry entry;
    EXPECT_TRUE(encoder->encode(data.data(), data.size(), "x", continueState, entry, error));
    EXPECT_FALSE(entry.hasFilterHeader);
    return entry.packed;
}

TEST(PpmdEncoder, RejectsOrdersAndMemoryOutsideTheFormat) {
    struct Case {
        uint32_t order, memory;
        // Orders 2 to 255 and memory up to 1023 pass. 0 is accepted in either field although order
        // 1 is not, so the check is more than a plain minimum.
        bool ok;
    } cases[] = {{1, 0, false},    {256, 0, false}, {2, 0, true}, {255, 0, true},
                 {0, 1024, false}, {0, 1023, true}, {6, 1, true}};
    for (const Case& c : cases) {
        EncoderSettings s;
        s.method = 6;
        s.ppmOrder = c.order;
        s.ppmMemoryMiB = c.memory;
        std::string error;
        EXPECT_EQ(makePpmdEncoder(s, error) != nullptr, c.ok) << c.order << " " << c.memory;
    }
}

TEST(PpmdEncoder, HeaderCarriesOrderAndMemory) {
    Bytes data = sampleText(10000);
    EncoderSettings s;
    s.method = 6;
    s.ppmOrder = 255;
    s.ppmMemoryMiB = 1023;
    // Both values fill their fields, 8 and 10 bits wide; a memory field one bit narrower would
    // give 511 instead of 1023.
    Header h = readHeader(encodeWith(s, data));
    EXPECT_EQ(h.continueModel, 0u);
    EXPECT_EQ(h.order, 255u);
    EXPECT_EQ(h.memoryMiB, 1023u);
}

TEST(PpmdEncoder, LevelDefaultsGrowAndStandAloneEntriesSizeTheirMemory) {
    for (int level = 2; level <= 9; ++level) {
        EXPECT_GE(ppmSettingsForLevel(level).order, ppmSettingsForLevel(level - 1).order);
        EXPECT_GE(ppmSettingsForLevel(level).memoryMiB, ppmSettingsForLevel(level - 1).memoryMiB);
    }
    Bytes small = sampleText(50000);
    EncoderSettings s;
    s.method = 6;
    s.level = 9;
    Header h = readHeader(encodeWith(s, small));
    EXPECT_EQ(h.order, ppmSettingsForLevel(9).order);
    // A stand-alone entry gets memory by its size, under 4 MiB for 50,000 bytes, while its order
    // stays that of the level.
    EXPECT_EQ(h.memoryMiB, ppmMemoryFor(ppmSettingsForLevel(9).memoryMiB, h.order, small.size()));
    EXPECT_LT(h.memoryMiB, 4u);
    s.solid = true;  // later entries may need the room
    EXPECT_EQ(readHeader(encodeWith(s, small)).memoryMiB, ppmSettingsForLevel(9).memoryMiB);
}

TEST(PpmdEncoder, ContinuesOnlyAfterAnEntryOfItsOwn) {
    Bytes data = sampleText(5000);
    EncoderSettings s;
    s.method = 6;
    s.solid = true;
    std::string error;
    auto encoder = makePpmdEncoder(s, error);
    ASSERT_TRUE(encoder);
    EncodedEntry first, second;
    // Asks to continue with no entry before it, so the encoder must write a fresh header. Only the
    // second call on the same object may set the flag.
    ASSERT_TRUE(encoder->encode(data.data(), data.size(), "a", true, first, error));
    ASSERT_TRUE(encoder->encode(data.data(), data.size(), "b", true, second, error));
    EXPECT_EQ(readHeader(first.packed).continueModel, 0u);
    EXPECT_EQ(readHeader(second.packed).continueModel, 1u);
}

}  // namespace
}  // namespace zbx::ppmdtest
