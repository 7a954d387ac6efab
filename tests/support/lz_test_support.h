// Drives the method 1-4 decoder without an engine: packed bytes from memory,
// output captured, progress and errors recorded.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoders/bit_input.h"
#include "decoders/crc32.h"
#include "decoders/decoder_api.h"
#include "decoders/lz_decoder.h"
#include "writer/encoder.h"

namespace zbx::test {

class MemorySource : public PackedSource {
  public:
    // Keeps its own copy, so the caller's vector may go away afterwards. Rewinding at_ lets one
    // source serve many entries.
    void set(const std::vector<uint8_t>& data) {
        data_ = data;
        at_ = 0;
    }
    int32_t read(uint8_t* buffer, uint32_t n) override {
        // With 10 bytes left and n = 16, 10 are copied, 6 zeroed and 10 returned; at the end of
        // the data the result is 0.
        size_t k = std::min<size_t>(n, data_.size() - at_);
        if (k) std::memcpy(buffer, data_.data() + at_, k);
        // Beyond the data the decoder sees zeros (well-formed data never gets there).
        std::memset(buffer + k, 0, n - k);
        at_ += k;
        return int32_t(k);
    }

  private:
    std::vector<uint8_t> data_;
    size_t at_ = 0;
};

class TestEngine : public EngineLink {
  public:
    EngineError error() const override { return error_; }
    // A later error replaces an earlier one, so a test sees the last code set.
    void setError(EngineError code) override { error_ = code; }
    int reportProgress() override {
        deltas.push_back(state->progressDelta);
        // The delta is stored before this test, so stopAtReport = 0 refuses the first report and 2
        // the third. Reports after that are refused too; a negative value refuses none.
        if (stopAtReport >= 0 && int(deltas.size()) > stopAtReport) {
            error_ = kErrCancelled;
            return 0;
        }
        return 1;
    }
    bool noWrite() const override { return noWrite_; }
    FileHandle outputFile() const override { return kInvalidFile; }

    EngineError error_ = kOk;
    bool noWrite_ = false;
    int stopAtReport = -1;
    // Must be set before the first report, as reportProgress reads through it; LzHarness does so
    // in its constructor.
    EntryDecodeState* state = nullptr;
    std::vector<int32_t> deltas;
};

struct DecodeResult {
    std::vector<uint8_t> bytes;
    uint32_t crc = 0;
    EngineError error = kOk;
};

// The running value from a seed of 0xFFFFFFFF, with no final inversion here, so it compares
// directly with the crc that LzHarness::run returns.
inline uint32_t crcOf(const std::vector<uint8_t>& v) {
    return crc32Update(0xFFFFFFFFu, v.data(), v.size());
}

// One decoder object over a sequence of entries, as in one extraction pass.
class LzHarness {
  public:
    // source_ is declared before bits_, so it exists when the bit input is built on it. The
    // capture callback receives this, so the harness must stay at one address.
    LzHarness() : bits_(std::make_unique<BitInput>(&source_)) {
        engine.state = &state;
        DecoderLink link{&engine, &state, bits_.get()};
        decoder_ = createLzDecoder(link);
        setLzOutputCapture(decoder_, &LzHarness::capture, this);
    }
    ~LzHarness() { destroyLzDecoder(decoder_); }

    // The decoder and bit input live on from run to run, while the state, source, error, deltas
    // and captured output start afresh. stopAtReport and noWrite_ keep what the test set.
    DecodeResult run(const std::vector<uint8_t>& packed, uint64_t unpackedSize,
                     bool hasFilterHeader, bool continueWindow, uint32_t windowSize) {
        source_.set(packed);
        state = EntryDecodeState{};
        state.crc = 0xFFFFFFFFu;
        state.unpackedSize = unpackedSize;
        state.writeLeft = int64_t(unpackedSize);
        state.packedLeft = packed.size();
        // Only the low 32 bits survive: 0x100000005 becomes 5.
        state.x86FileSize = int32_t(uint32_t(unpackedSize));
        engine.error_ = kOk;
        engine.deltas.clear();
        out_.clear();
        decodeLz(decoder_, hasFilterHeader ? 1 : 0, continueWindow ? 4 : 0, windowSize);
        return {out_, state.crc, engine.error_};
    }
    DecodeResult run(const EncodedEntry& e, uint64_t unpackedSize, bool continueWindow) {
        // Selector 0 gives a 32 KiB window, selector 2 gives 128 KiB.
        return run(e.packed, unpackedSize, e.hasFilterHeader, continueWindow,
                   1u << (15 + e.windowSelector));
    }

    TestEngine engine;
    EntryDecodeState state{};

  private:
    static int32_t capture(void* self, const uint8_t* bytes, uint32_t length) {
        auto* h = static_cast<LzHarness*>(self);
        h->out_.insert(h->out_.end(), bytes, bytes + length);
        return int32_t(length);
    }

    MemorySource source_;
    std::unique_ptr<BitInput> bits_;
    LzDecoder* decoder_ = nullptr;
    std::vector<uint8_t> out_;
};

// Sample data.
inline std::vector<uint8_t> textSample(size_t size, uint32_t seed = 1) {
    static const char* words[] = {"the ",    "archive ", "window ", "of ",     "decoder ", "and ",
                                  "match ",  "length ",  "table ",  "a ",      "block ",   "code ",
                                  "filter ", "entry ",   "bits\n",  "symbol ", "distance "};
    std::vector<uint8_t> v;
    uint32_t x = seed * 2654435761u + 1;
    while (v.size() < size) {
        x = x * 1103515245u + 12345u;
        // Takes upper bits because the low bits of such a generator repeat after short periods.
        // The 17 must match the number of words in the table.
        const char* w = words[(x >> 16) % 17];
        v.insert(v.end(), w, w + std::strlen(w));
    }
    v.resize(size);
    return v;
}

inline std::vector<uint8_t> randomBytes(size_t size, uint32_t seed = 7) {
    std::vector<uint8_t> v(size);
    // A xorshift state of zero would stay zero for good; the + 1 keeps seed 0 from starting there.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = uint8_t(x >> 24);
    }
    return v;
}

// A PCM WAV of a few tones, channels and sample width as asked.
inline std::vector<uint8_t> waveSample(uint32_t frames, uint32_t channels, uint32_t bits) {
    std::vector<uint8_t> v;
    auto le = [&](uint32_t x, int n) {
        for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * i)));
    };
    // For 100 frames of 2 channels at 16 bits this is 4 bytes a frame, so dataSize is 400, the
    // RIFF size field 436 and the whole file 444 bytes.
    uint32_t bytesPerFrame = channels * bits / 8;
    uint32_t dataSize = frames * bytesPerFrame;
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    le(36 + dataSize, 4);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(16, 4);
    le(1, 2);
    le(channels, 2);
    le(22050, 4);
    le(22050 * bytesPerFrame, 4);
    le(bytesPerFrame, 2);
    le(bits, 2);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    le(dataSize, 4);
    uint32_t noise = 12345;
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c) {
            noise = noise * 1103515245u + 12345u;
            // The parts add up to at most 0.6 + 0.3 + 128/4096, about 0.931. Scaled by 30000 that
            // stays below 27938 and fits 16 bits; scaled by 120 it stays within 111 of the
            // midpoint 128.
            double s = std::sin(f * 0.031 * (c + 1)) * 0.6 + std::sin(f * 0.0071) * 0.3 +
                       double(int(noise >> 24) - 128) / 4096.0;
            if (bits == 16)
                le(uint32_t(int32_t(s * 30000)) & 0xFFFF, 2);
            else
                v.push_back(uint8_t(128 + int(s * 120)));
        }
    }
    return v;
}

// A 24-bit bottom-up BMP with smooth gradients.
inline std::vector<uint8_t> bitmapSample(uint32_t width, uint32_t height) {
    std::vector<uint8_t> v;
    auto le = [&](uint32_t x, int n) {
        for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * i)));
    };
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    uint32_t row = (width * 3 + 3) & ~3u;
    v.push_back('B');
    v.push_back('M');
    le(54 + row * height, 4);
    le(0, 4);
    le(54, 4);
    le(40, 4);
    le(width, 4);
    le(height, 4);
    le(1, 2);
    le(24, 2);
    le(0, 4);
    le(row * height, 4);
    le(2835, 4);
    le(2835, 4);
    le(0, 4);
    le(0, 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            v.push_back(uint8_t(x + y));
            v.push_back(uint8_t((x * y) >> 6));
            v.push_back(uint8_t(255 - x / 2 + (x ^ y) % 3));
        }
        for (uint32_t p = width * 3; p < row; ++p) v.push_back(0);
    }
    return v;
}

// Code-like bytes with E8 calls to targets inside the file.
inline std::vector<uint8_t> x86Sample(size_t size, uint32_t seed = 3) {
    std::vector<uint8_t> v = textSample(size, seed);
    uint32_t x = seed;
    // Steps are 23 to 38 bytes, so the 5-byte calls never overlap. The bound keeps opcode and
    // operand inside the vector; below 70 bytes no call is planted and the text comes back as it
    // is.
    for (size_t i = 64; i + 5 < size; i += 23 + (x >> 28)) {
        x = x * 1103515245u + 12345u;
        int32_t target = int32_t((x >> 8) % size);
        // Measured from the opcode's own position: target 1000 with the opcode at 64 stores 936.
        // Targets behind the call give negative values.
        int32_t rel = target - int32_t(i);
        v[i] = 0xE8;
        std::memcpy(&v[i + 1], &rel, 4);
    }
    return v;
}

}  // namespace zbx::test
