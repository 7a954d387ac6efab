// The audio paths' own models must decode exactly what the shared models
// decode: the multimedia blocks' symbol model as FrequencyModel (256
// symbols, increment 8, limit 4,096), method 5's byte model as ByteModel
// (increment 4, limit 2,048). The same bytes, the same bit position after
// the stream, the same failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "decoders/adaptive_models.h"
#include "decoders/audio_byte_model.h"
#include "decoders/audio_symbol_model.h"
#include "decoders/lz_format.h"
#include "tests/support/lz_test_support.h"
#include "writer/adaptive_model_encoders.h"
#include "writer/bit_writer.h"

namespace zbx {
namespace {

struct BlockResult {
    std::vector<uint8_t> bytes;
    bool ok = false;
    EngineError error = kOk;
    uint32_t nextBits = 0;  // the 32 stream bits after the block
};

// The block loop as it is written over the shared models.
BlockResult decodeShared(const std::vector<uint8_t>& stream, uint32_t channels, uint32_t length) {
    test::MemorySource source;
    source.set(stream);
    auto bits = std::make_unique<BitInput>(&source);
    bits->startBits();
    bits->getBits(5);
    test::TestEngine engine;
    RangeDecoder decoder(bits.get());
    FrequencyModel models[4];
    for (auto& m : models)
        EXPECT_TRUE(m.create(&decoder, &engine, 256, kMultimediaIncrement, kMultimediaLimit));
    decoder.start();
    BlockResult r;
    r.bytes.assign(length, 0);
    uint32_t i = 0;
    while (i < length && engine.error_ == kOk)
        for (uint32_t j = 0; j < channels; ++j) r.bytes[i++] = uint8_t(models[j].decode());
    if (decoder.corrupt() && engine.error_ == kOk) engine.setError(kErrDamaged);
    r.ok = engine.error_ == kOk;
    r.error = engine.error_;
    r.nextBits = bits->getBits(32);
    return r;
}

BlockResult decodeOwn(const std::vector<uint8_t>& stream, uint32_t channels, uint32_t length) {
    test::MemorySource source;
    source.set(stream);
    auto bits = std::make_unique<BitInput>(&source);
    bits->startBits();
    bits->getBits(5);
    test::TestEngine engine;
    AudioSymbolModel models[4];
    for (uint32_t j = 0; j < channels; ++j) models[j].reset();
    BlockResult r;
    r.bytes.assign(length, 0);
    r.ok = decodeMultimediaSymbols(models, channels, *bits, engine, r.bytes.data(), length);
    r.error = engine.error_;
    r.nextBits = bits->getBits(32);
    return r;
}

// A block coded by the writer's model encoders, then a 32-bit marker.
std::vector<uint8_t> encodeBlock(const std::vector<uint8_t>& bytes, uint32_t channels) {
    BitWriter w;
    w.putBits(3, 5);  // the block need not start on a byte boundary
    RangeEncoder encoder(&w);
    encoder.start();
    FrequencyModelEncoder models[4];
    for (auto& m : models) m.create(&encoder, 256, kMultimediaIncrement, kMultimediaLimit);
    for (size_t i = 0; i < bytes.size(); ++i) models[i % channels].encode(bytes[i]);
    encoder.flush();
    w.putBits(0xC0DE5EED, 32);
    return w.finish();
}

// Every value of the block checked against what the encoder was given, and
// both decoders against each other.
TEST(MultimediaModel, DecodesWhatTheSharedModelDecodes) {
    std::mt19937 rng(17);
    // Channels, length, spread of the values: narrow residuals halve the
    // counts often, uniform ones (spread 256) rarely; the longest block is
    // 32,767 bytes.
    struct Case {
        uint32_t channels, length, spread;
    } cases[] = {{1, 1, 256},    {1, 5000, 3},    {2, 32766, 20}, {3, 30000, 256},
                 {4, 32764, 60}, {4, 4, 1},       {2, 20000, 1},  {1, 32767, 256},
                 {3, 9999, 7},   {4, 32764, 256}, {2, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.length << " bytes");
        std::vector<uint8_t> bytes(c.length);
        std::geometric_distribution<int> narrow(1.0 / c.spread);
        for (auto& b : bytes)
            b = uint8_t(c.spread == 256 ? rng() : (rng() & 1 ? 1 : -1) * narrow(rng));
        std::vector<uint8_t> stream = encodeBlock(bytes, c.channels);
        BlockResult shared = decodeShared(stream, c.channels, c.length);
        BlockResult own = decodeOwn(stream, c.channels, c.length);
        EXPECT_TRUE(own.ok);
        EXPECT_TRUE(shared.ok);
        EXPECT_EQ(own.bytes, bytes);
        EXPECT_EQ(shared.bytes, bytes);
        EXPECT_EQ(own.nextBits, 0xC0DE5EEDu);
        EXPECT_EQ(shared.nextBits, 0xC0DE5EEDu);
    }
}

// Damaged blocks: random bytes, runs of 0xFF (offsets past the model's
// total) and zeros. Where the shared model fails the own one fails with the
// same code; where it succeeds both give the same bytes and position.
TEST(MultimediaModel, FailsWhereTheSharedModelFails) {
    std::mt19937 rng(5);
    int failures = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> junk(2048 + rng() % 4096);
        for (auto& b : junk) b = uint8_t(rng());
        if (round % 7 == 0) std::fill(junk.begin() + rng() % 64, junk.end(), 0xFF);
        if (round % 11 == 0) std::fill(junk.begin() + rng() % 64, junk.end(), 0);
        const uint32_t channels = 1 + round % 4;
        const uint32_t length = (1 + rng() % 8000) / channels * channels;
        SCOPED_TRACE(testing::Message() << "round " << round);
        BlockResult shared = decodeShared(junk, channels, length);
        BlockResult own = decodeOwn(junk, channels, length);
        ASSERT_EQ(own.ok, shared.ok);
        ASSERT_EQ(own.error, shared.error);
        if (shared.ok) {
            ASSERT_EQ(own.bytes, shared.bytes);
            ASSERT_EQ(own.nextBits, shared.nextBits);
        }
        failures += !shared.ok;
    }
    EXPECT_GT(failures, 20);  // the damaged paths were reached
}

// Method 5's byte models: 256 of them, chosen by the previous byte as the
// 8-bit audio path does.
constexpr uint32_t kContexts = 256;

BlockResult decodeBytesShared(const std::vector<uint8_t>& stream, uint32_t length) {
    test::MemorySource source;
    source.set(stream);
    auto bits = std::make_unique<BitInput>(&source);
    bits->startBits();
    test::TestEngine engine;
    RangeDecoder decoder(bits.get());
    std::vector<ByteModel> models(kContexts);
    for (auto& m : models) EXPECT_TRUE(m.create(&decoder, &engine, 4, 2048));
    decoder.start();
    BlockResult r;
    uint32_t context = 0;
    while (r.bytes.size() < length && engine.error_ == kOk) {
        context = models[context].decodeByte();
        r.bytes.push_back(uint8_t(context));
    }
    r.ok = engine.error_ == kOk;
    r.error = engine.error_;
    r.nextBits = bits->getBits(32);
    return r;
}

BlockResult decodeBytesOwn(const std::vector<uint8_t>& stream, uint32_t length) {
    test::MemorySource source;
    source.set(stream);
    auto bits = std::make_unique<BitInput>(&source);
    bits->startBits();
    test::TestEngine engine;
    RangeDecoder decoder(bits.get());
    std::vector<AudioByteModel> models(kContexts);
    for (auto& m : models) m.reset();
    decoder.start();
    BlockResult r;
    uint32_t context = 0;
    while (r.bytes.size() < length && !decoder.corrupt()) {
        context = models[context].decodeByte(decoder, engine);
        r.bytes.push_back(uint8_t(context));
    }
    r.ok = engine.error_ == kOk;
    r.error = engine.error_;
    r.nextBits = bits->getBits(32);
    return r;
}

TEST(AudioByteModel, DecodesWhatTheSharedModelDecodes) {
    std::mt19937 rng(23);
    for (uint32_t spread : {1u, 4u, 30u, 256u}) {
        SCOPED_TRACE(testing::Message() << "spread " << spread);
        std::vector<uint8_t> bytes(40000);
        std::geometric_distribution<int> narrow(1.0 / spread);
        for (auto& b : bytes)
            b = uint8_t(spread == 256 ? rng() : (rng() & 1 ? 1 : -1) * narrow(rng));
        BitWriter w;
        RangeEncoder encoder(&w);
        encoder.start();
        std::vector<ByteModelEncoder> models(kContexts);
        for (auto& m : models) ASSERT_TRUE(m.create(&encoder, 4, 2048));
        uint32_t context = 0;
        for (uint8_t b : bytes) {
            models[context].encodeByte(b);
            context = b;
        }
        encoder.flush();
        w.putBits(0xC0DE5EED, 32);
        std::vector<uint8_t> stream = w.finish();
        BlockResult shared = decodeBytesShared(stream, uint32_t(bytes.size()));
        BlockResult own = decodeBytesOwn(stream, uint32_t(bytes.size()));
        EXPECT_TRUE(own.ok);
        EXPECT_EQ(own.bytes, bytes);
        EXPECT_EQ(shared.bytes, bytes);
        EXPECT_EQ(own.nextBits, 0xC0DE5EEDu);
        EXPECT_EQ(shared.nextBits, 0xC0DE5EEDu);
    }
}

TEST(AudioByteModel, FailsWhereTheSharedModelFails) {
    std::mt19937 rng(9);
    int failures = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> junk(1024 + rng() % 4096);
        for (auto& b : junk) b = uint8_t(rng());
        if (round % 7 == 0) std::fill(junk.begin() + rng() % 64, junk.end(), 0xFF);
        if (round % 11 == 0) std::fill(junk.begin() + rng() % 64, junk.end(), 0);
        const uint32_t length = 1 + rng() % 6000;
        SCOPED_TRACE(testing::Message() << "round " << round);
        BlockResult shared = decodeBytesShared(junk, length);
        BlockResult own = decodeBytesOwn(junk, length);
        ASSERT_EQ(own.ok, shared.ok);
        ASSERT_EQ(own.error, shared.error);
        // Up to and including the byte whose decoding failed.
        ASSERT_EQ(own.bytes, shared.bytes);
        if (shared.ok) {
            ASSERT_EQ(own.nextBits, shared.nextBits);
        }
        failures += !shared.ok;
    }
    EXPECT_GT(failures, 20);
}

}  // namespace
}  // namespace zbx
