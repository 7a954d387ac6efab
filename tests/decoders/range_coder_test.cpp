// The range encoder and the adaptive model encoders of the writer must
// produce exactly what the decoder's models read back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoders/adaptive_models.h"
#include "decoders/bit_input.h"
#include "writer/adaptive_model_encoders.h"
#include "writer/bit_writer.h"

namespace zbx {
namespace {

// Serves a vector as packed input in one forward pass. A read near the end returns fewer bytes
// than asked for, and once all are consumed it returns 0, so reading past the end is no error
// here.
class VectorSource : public PackedSource {
public:
    explicit VectorSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int32_t read(uint8_t* buffer, uint32_t n) override {
        // The minimum is taken in 64 bits; it cannot exceed n, so storing it in 32 bits loses
        // nothing.
        uint32_t c = std::min<uint64_t>(n, bytes_.size() - pos_);
        std::memcpy(buffer, bytes_.data() + pos_, c);
        pos_ += c;
        return static_cast<int32_t>(c);
    }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

// Keeps the last error code set by a model so that a test can inspect it after each step. Progress
// always answers 1 and there is no output file.
class RecordingEngine : public EngineLink {
public:
    EngineError error() const override { return error_; }
    void setError(EngineError code) override { error_ = code; }
    int reportProgress() override { return 1; }
    bool noWrite() const override { return true; }
    FileHandle outputFile() const override { return kInvalidFile; }
    EngineError error_ = 0;
};

TEST(BitWriter, ReadsBackThroughBitInputAcrossRefills) {
    std::mt19937 rng(7);
    std::vector<std::pair<uint32_t, uint32_t>> values;
    BitWriter w;
    for (int i = 0; i < 60000; ++i) {
        uint32_t n = rng() % 33;
        // Shifting a 32-bit value by 32 is undefined, so width 32 takes the raw draw. Width 3, for
        // example, masks with 7, and width 0 must code the value 0.
        uint32_t v = n == 32 ? rng() : (n ? rng() & ((1u << n) - 1) : 0);
        values.emplace_back(v, n);
        w.putBits(v, n);
    }
    VectorSource source(w.finish());
    BitInput in(&source);
    in.startBits();
    for (auto [v, n] : values) ASSERT_EQ(in.getBits(n), v) << "width " << n;
}

// Four bytes fill a 32-bit word from its high end, and the word is stored low byte first: 1, 2, 3,
// 4 form 0x01020304 and come out as 4, 3, 2, 1.
TEST(BitWriter, ByteOrderIsThreeTwoOneZero) {
    BitWriter w;
    for (uint32_t b = 1; b <= 8; ++b) w.putByte(b);
    std::vector<uint8_t> bytes = w.finish();
    EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
}

TEST(RangeCoder, ModelsRoundTrip) {
    struct Step {
        int kind;  // 0 frequency model, 1 bit model, 2 byte model, 3 direct bits
        uint32_t value;
        uint32_t width;
    };
    std::mt19937 rng(11);
    std::vector<Step> steps;
    for (int i = 0; i < 200000; ++i) {
        int kind = rng() % 4;
        uint32_t width = 1 + rng() % 32;
        uint32_t value = 0;
        switch (kind) {
            // The values are skewed, so adaptation matters: six draws in seven stay below 20,
            // while the rest reach up to 299, the last symbol of the 300-symbol model.
            case 0: value = (rng() % 7 == 0) ? rng() % 300 : rng() % 20; break;
            case 1: value = (rng() % 10) < 8; break;
            case 2: value = (rng() % 3) ? 'e' + rng() % 3 : rng() & 0xFF; break;
            case 3: value = width == 32 ? rng() : rng() & ((1u << width) - 1); break;
        }
        steps.push_back({kind, value, width});
    }

    BitWriter w;
    w.putBits(5, 3);  // the coder need not start on a byte boundary
    RangeEncoder enc(&w);
    enc.start();
    FrequencyModelEncoder fm;
    BitModelEncoder bm;
    ByteModelEncoder bytes;
    // The models adapt as they code, so the decoding side below must be created with the same
    // numbers and see the same steps in the same order.
    ASSERT_TRUE(fm.create(&enc, 300, 24, 0xFFFF));
    bm.create(&enc, 31, 0xFFF);
    ASSERT_TRUE(bytes.create(&enc, 8, 0x1000));
    for (const Step& s : steps) {
        switch (s.kind) {
            case 0: fm.encode(s.value); break;
            case 1: bm.encode(s.value); break;
            case 2: bytes.encodeByte(s.value); break;
            case 3: enc.directBits(s.value, s.width); break;
        }
    }
    // The flush has to come before finish(), or the coder's last pending bits would be absent from
    // the stream.
    enc.flush();

    VectorSource source(w.finish());
    BitInput in(&source);
    in.startBits();
    // Consuming the 3 leading bits puts the input where the encoder started; dec.start() must not
    // run before that.
    ASSERT_EQ(in.getBits(3), 5u);
    RecordingEngine engine;
    RangeDecoder dec(&in);
    dec.start();
    FrequencyModel fd;
    BitModel bd;
    ByteModel bytesd;
    ASSERT_TRUE(fd.create(&dec, &engine, 300, 24, 0xFFFF));
    bd.create(&dec, &engine, 31, 0xFFF);
    ASSERT_TRUE(bytesd.create(&dec, &engine, 8, 0x1000));
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        uint32_t got = 0;
        switch (s.kind) {
            case 0: got = fd.decode(); break;
            case 1: got = bd.decode(); break;
            case 2: got = bytesd.decodeByte(); break;
            case 3: got = dec.directBits(s.width); break;
        }
        // Stops at the first mismatch, because all steps share one coder and later values would
        // mean nothing.
        ASSERT_EQ(got, s.value) << "step " << i << " kind " << s.kind;
        ASSERT_EQ(engine.error_, 0u);
    }
}

TEST(RangeCoder, GarbageInputNeverHangsOrCrashes) {
    std::mt19937 rng(3);
    for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> junk(512);
        for (auto& b : junk) b = rng() & 0xFF;
        // Ten of the fifty rounds use nothing but 0xFF bytes, an extreme code value that random
        // bytes would hardly produce.
        if (round % 5 == 0) std::fill(junk.begin(), junk.end(), 0xFF);
        VectorSource source(junk);
        BitInput in(&source);
        in.startBits();
        RecordingEngine engine;
        RangeDecoder dec(&in);
        dec.start();
        FrequencyModel fd;
        ASSERT_TRUE(fd.create(&dec, &engine, 256, 1, 0x3FFF));
        // Unless an error ends it early, the loop runs far past the 512 bytes of input, so
        // decoding after the end is covered too.
        for (int i = 0; i < 20000 && engine.error_ == 0; ++i) {
            uint32_t s = fd.decode();
            ASSERT_LT(s, 256u);
            dec.directBits(rng() % 33);
        }
    }
}

}  // namespace
}  // namespace zbx
