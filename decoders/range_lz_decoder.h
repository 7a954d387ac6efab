// Decoder of method 7: LZ steps coded with the range decoder and adaptive
// models (literals by nibbles with a context byte, four recent distances,
// length and distance slots) over a DecodeWindow.
#pragma once

#include <cstdint>

#include "decoders/adaptive_models.h"
#include "decoders/decode_window.h"
#include "decoders/decoder_link.h"
#include "decoders/range_decoder.h"
#include "decoders/range_lz_tables.h"

namespace zbx {

class RangeLzDecoder {
  public:
    RangeLzDecoder() = default;
    RangeLzDecoder(const RangeLzDecoder&) = delete;
    RangeLzDecoder& operator=(const RangeLzDecoder&) = delete;
    // Set-up and reset run once per entry: built for size, not speed.
    [[gnu::cold]] ~RangeLzDecoder();

    // false when memory is short (the object is then discarded).
    [[gnu::cold]] bool init(const DecoderLink& link);
    void decode(uint32_t hasFilterHeader, uint32_t continueWindow, uint32_t windowSize);

    DecodeWindow window;

  private:
    [[gnu::cold]] void resetModels();
    uint32_t decodeLength(FrequencyModel* slots, FrequencyModel (*extras)[rangelz::kExtraSlotCount],
                          uint32_t state);
    void report();

    EngineLink* engine_ = nullptr;
    EntryDecodeState* state_ = nullptr;
    BitInput* bits_ = nullptr;
    RangeDecoder range_;

    ByteModel* literalModelsA_ = nullptr;  // 256 each, by context byte
    ByteModel* literalModelsB_ = nullptr;
    BitModel isMatchModels_[64];
    BitModel isRepModels_[16];
    FrequencyModel repKindModels_[4];
    FrequencyModel lengthSlotModels_[4];
    FrequencyModel repLengthSlotModels_[4];
    FrequencyModel lengthExtraModels_[4][rangelz::kExtraSlotCount];
    FrequencyModel repLengthExtraModels_[4][rangelz::kExtraSlotCount];
    FrequencyModel distSlotModels_[4];
    FrequencyModel alignModel_;

    uint64_t produced_ = 0;
    uint64_t reported_ = 0;
    bool decodedBefore_ = false;
};

// Sends the decoded output to `capture` instead of the engine's output file.
void setRangeLzOutputCapture(RangeLzDecoder* decoder, OutputCapture capture, void* context);

}  // namespace zbx
