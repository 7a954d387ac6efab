// Drives the method-5 decoder the way the engine does: a packed source that
// keeps packedLeft, an engine link that records the error and the written
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/engine_link.h"
#include "decoders/bit_input.h"
#include "decoders/decoder_api.h"

namespace zbx::test {

class VectorSource final : public PackedSource {
  public:
    // `bytes` must outlive the source.
    VectorSource(const std::vector<uint8_t>& bytes, EntryDecodeState* state)
        : bytes_(bytes), state_(state) {
        state_->packedLeft = bytes_.size();
    }
    int32_t read(uint8_t* buffer, uint32_t n) override;
    // Volume parts that end exactly where each read ends: packedLeft reads 0
    // between reads although more data follows.
    bool partsEndAtEachRead = false;

  private:
    const std::vector<uint8_t>& bytes_;
    EntryDecodeState* state_;
    size_t pos_ = 0;
};

class RecordingEngine : public EngineLink {
  public:
    EngineError error() const override { return error_; }
    void setError(EngineError code) override {
        if (error_ == 0) error_ = code;
    }
    int reportProgress() override;
    bool noWrite() const override { return noWrite_; }
    FileHandle outputFile() const override { return handle_; }

    EngineError error_ = 0;
    bool noWrite_ = false;
    FileHandle handle_ = 0;
    int progressCalls = 0;
    int cancelAfter = -1;  // answer 0 at this progress call
};

struct DecodeResult {
    EngineError error = 0;
    uint32_t crc = 0;
    std::vector<uint8_t> output;
    uint64_t progressTotal = 0;
};

// Fake output handles understood by the test's fileWrite.
constexpr FileHandle kCaptureHandle = 7001;
constexpr FileHandle kFailingHandle = 7002;

struct DecodeSettings {
    bool noWrite = false;
    bool failWrites = false;
    int cancelAfter = -1;
    bool partsEndAtEachRead = false;
};

DecodeResult decodeStream(const std::vector<uint8_t>& packed, const DecodeSettings& settings = {});

// Decodes several entries with one decoder object, as the engine does in a pass.
std::vector<DecodeResult> decodeEntries(const std::vector<std::vector<uint8_t>>& entries);

}  // namespace zbx::test
