// Decoder of method 6: the PPMd var.I model over the format's range coder,
// with the model carried from entry to entry of a pass (solid continuation).
#pragma once

#include <cstdint>

#include "decoders/decode_window.h"
#include "decoders/decoder_link.h"
#include "decoders/output_filters.h"
#include "decoders/ppmd_model.h"
#include "decoders/range_decoder.h"

namespace zbx {

class PpmdDecoder {
  public:
    static constexpr uint32_t kChunkSize = 262144;
    // Model memory is at most 1023 MiB; the fuzz build caps it.
#ifdef ZOBRIX_FUZZ_LIMITS
    static constexpr uint32_t kMemoryCapMiB = 4;
#else
    static constexpr uint32_t kMemoryCapMiB = 1023;
#endif

    PpmdDecoder() = default;
    PpmdDecoder(const PpmdDecoder&) = delete;
    PpmdDecoder& operator=(const PpmdDecoder&) = delete;
    ~PpmdDecoder();

    // false when memory is short (the object is then discarded).
    bool init(const DecoderLink& link);
    void decode(uint32_t hasFilterHeader);

    void setCapture(OutputCapture capture, void* context) {
        capture_ = capture;
        captureContext_ = context;
    }
    bool modelStarted() const {
        return modelStarted_;
    }
    const PpmdModel& model() const {
        return model_;
    }

  private:
    bool setUpModel();
    bool decodeChunk(uint32_t length);
    void writeChunk(uint32_t length);
    void fail(bool midSymbol);

    EngineLink* engine_ = nullptr;
    EntryDecodeState* state_ = nullptr;
    BitInput* bits_ = nullptr;
    OutputCapture capture_ = nullptr;
    void* captureContext_ = nullptr;

    RangeDecoder rangeDecoder_;
    OutputFilters filters_;
    uint8_t* decoded_ = nullptr;
    uint8_t* output_ = nullptr;
    PpmdModel model_;
    bool modelStarted_ = false;
};

// Sends the decoded output to `capture` instead of the engine's output file.
void setPpmdOutputCapture(PpmdDecoder* decoder, OutputCapture capture, void* context);

}  // namespace zbx
