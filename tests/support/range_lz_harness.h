// Drives the method 7 decoder the way the engine does: a PackedSource over a
// byte vector, an EngineLink that records the error and the progress calls,
// and the decoded bytes captured instead of written to a file.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "decoders/bit_input.h"
#include "decoders/crc32.h"
#include "decoders/decoder_api.h"
#include "decoders/range_lz_decoder.h"

namespace zbx::test {

class MemorySource : public PackedSource {
  public:
    void load(const std::vector<uint8_t>& bytes) {
        bytes_ = bytes;
        offset_ = 0;
    }
    int32_t read(uint8_t* buffer, uint32_t n) override {
        size_t left = bytes_.size() - offset_;
        // With 3 bytes left and n = 8 this copies and returns 3. The rest of the buffer is left
        // untouched, so the return value alone tells how much is valid.
        uint32_t take = left < n ? static_cast<uint32_t>(left) : n;
        if (take) std::memcpy(buffer, bytes_.data() + offset_, take);
        offset_ += take;
        return int32_t(take);
    }

  private:
    std::vector<uint8_t> bytes_;
    size_t offset_ = 0;
};

class RecordingEngine : public EngineLink {
  public:
    EngineError error() const override { return error_; }
    void setError(EngineError code) override { error_ = code; }
    int reportProgress() override {
        ++progressCalls;
        // Counts from 1 and keeps refusing once reached: cancelAtCall = 3 lets two calls pass and
        // stops the third and those after it.
        if (cancelAtCall && progressCalls >= cancelAtCall) {
            error_ = kErrCancelled;
            return 0;
        }
        return 1;
    }
    bool noWrite() const override { return false; }
    FileHandle outputFile() const override { return kInvalidFile; }
    // Resets the error alone; run() zeroes progressCalls itself, and cancelAtCall stays as the
    // test set it.
    void clear() { error_ = kOk; }

    uint32_t progressCalls = 0;
    uint32_t cancelAtCall = 0;  // the host says stop at this call (0 = never)

  private:
    EngineError error_ = kOk;
};

struct DecodeResult {
    std::vector<uint8_t> bytes;
    EngineError error;
    uint32_t crc;
};

class RangeLzRig {
  public:
    RangeLzRig() : bits_(&source_) {
        DecoderLink link{&engine_, &state_, &bits_};
        decoder_ = createRangeLzDecoder(link);
        if (decoder_) setRangeLzOutputCapture(decoder_, &RangeLzRig::capture, this);
    }
    ~RangeLzRig() {
        if (decoder_) destroyRangeLzDecoder(decoder_);
    }
    // A copy would share decoder_ and destroy it twice, and the capture callback is bound to this
    // one object.
    RangeLzRig(const RangeLzRig&) = delete;
    RangeLzRig& operator=(const RangeLzRig&) = delete;

    // Check this before decoding: run() hands decoder_ on without testing it for null.
    bool ok() const { return decoder_ != nullptr; }

    DecodeResult decode(const std::vector<uint8_t>& packed, uint64_t unpackedSize,
                        uint32_t windowSize, bool continueWindow, bool hasFilterHeader = false) {
        EngineError error = run(packed, unpackedSize, windowSize, continueWindow, hasFilterHeader);
        // Copies the output, so the result stays valid after the next run.
        return {out_, error, state_.crc};
    }

    // As decode(), the bytes left in bytes() (its memory is reused from run
    // to run, as a benchmark wants).
    EngineError run(const std::vector<uint8_t>& packed, uint64_t unpackedSize, uint32_t windowSize,
                    bool continueWindow, bool hasFilterHeader = false) {
        source_.load(packed);
        engine_.clear();
        // Clears fields left from the previous entry before the ones below are set. This needs
        // EntryDecodeState to remain plain data without constructors or owning members.
        std::memset(&state_, 0, sizeof state_);
        state_.crc = 0xFFFFFFFFu;
        state_.unpackedSize = unpackedSize;
        state_.packedLeft = packed.size();
        state_.writeLeft = int64_t(unpackedSize);
        state_.x86FileSize = int32_t(unpackedSize);
        out_.clear();
        // Restarted for each run, so cancelAtCall counts calls within one entry.
        engine_.progressCalls = 0;
        decodeRangeLz(decoder_, hasFilterHeader, continueWindow, windowSize);
        return engine_.error();
    }
    // Refers to the rig's own buffer, which the next run clears and refills; copy it to keep it.
    const std::vector<uint8_t>& bytes() const { return out_; }
    uint32_t crc() const { return state_.crc; }

    RecordingEngine& engine() { return engine_; }

  private:
    static int32_t capture(void* context, const uint8_t* bytes, uint32_t length) {
        auto* rig = static_cast<RangeLzRig*>(context);
        rig->out_.insert(rig->out_.end(), bytes, bytes + length);
        return int32_t(length);
    }

    MemorySource source_;
    BitInput bits_;
    RecordingEngine engine_;
    EntryDecodeState state_{};
    RangeLzDecoder* decoder_ = nullptr;
    std::vector<uint8_t> out_;
};

// Seeded like state_.crc in run() and not inverted here, so it can be compared with crc()
// directly.
inline uint32_t crcOf(const std::vector<uint8_t>& bytes) {
    return crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size());
}

}  // namespace zbx::test
