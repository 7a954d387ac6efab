// Decoder of method 7: LZ steps coded with the range decoder and adaptive
// models (literals by nibbles with a context byte, four recent distances,
// length and distance slots) over a DecodeWindow.
#pragma once

#include <cstdint>

#include "decoders/decode_window.h"
#include "decoders/decoder_link.h"
#include "decoders/frequency_table.h"
#include "decoders/range_decoder.h"
#include "decoders/range_lz_coder.h"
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
    // The models other than the literals and the two bit models, out of the
    // loop: the coder goes in and comes back by value.
    rangelz::Coder decodeTable(rangelz::Coder c, FrequencyTable& table, uint32_t* symbol);
    rangelz::Coder decodeLength(rangelz::Coder c, FrequencyTable* slots,
                                FrequencyTable (*extras)[rangelz::kExtraSlotCount],
                                uint32_t* length);
    void noteDamage(const rangelz::Coder& c);
    void report();

    EngineLink* engine_ = nullptr;
    EntryDecodeState* state_ = nullptr;
    BitInput* bits_ = nullptr;
    RangeDecoder range_;

    void* literalBlock_ = nullptr;  // both literal sets, aligned to a cache line
    rangelz::LiteralCounts* literalModelsA_ = nullptr;  // 256 each, by context byte
    rangelz::LiteralCounts* literalModelsB_ = nullptr;
    BitCounts isMatchModels_[64];
    BitCounts isRepModels_[16];
    FrequencyTable repKindModels_[4];
    FrequencyTable lengthSlotModels_[4];
    FrequencyTable repLengthSlotModels_[4];
    FrequencyTable lengthExtraModels_[4][rangelz::kExtraSlotCount];
    FrequencyTable repLengthExtraModels_[4][rangelz::kExtraSlotCount];
    FrequencyTable distSlotModels_[4];
    FrequencyTable alignModel_;
    rangelz::TotalDivisor divisor_;

    uint64_t produced_ = 0;
    uint64_t reported_ = 0;
    bool decodedBefore_ = false;
};

// Sends the decoded output to `capture` instead of the engine's output file.
void setRangeLzOutputCapture(RangeLzDecoder* decoder, OutputCapture capture, void* context);

}  // namespace zbx
