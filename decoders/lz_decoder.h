// Decoder of methods 1 to 4: blocks of prefix-coded LZ symbols and
// range-coded multimedia blocks over a DecodeWindow.
#pragma once

#include <cstdint>

#include "decoders/adaptive_models.h"
#include "decoders/audio_symbol_model.h"
#include "decoders/decode_window.h"
#include "decoders/decoder_link.h"
#include "decoders/huffman_table.h"
#include "decoders/lz_format.h"
#include "decoders/output_filters.h"
#include "decoders/range_decoder.h"

namespace zbx {

class LzDecoder {
  public:
    // false when memory is short (the object is then discarded).
    bool init(const DecoderLink& link);
    void decode(uint32_t hasFilterHeader, uint32_t continueWindow, uint32_t windowSize);

    DecodeWindow window;

  private:
    struct Run;
    // What a stage of the entry loop answers it.
    enum class Step : uint8_t {
        kGoOn,       // decode on
        kBlockDone,  // a multimedia block was decoded whole: to the checks
        kStop,       // the entry ends (the error is set, or it was cancelled)
    };
    // What one symbol answers the loop that decodes them back to back.
    enum class Symbol : uint8_t {
        kNext,     // on to the next symbol
        kChecks,   // a piece was written or nothing was made: to the checks
        kDamaged,  // the error is set
    };
    bool startEntry(uint32_t hasFilterHeader, uint32_t continueWindow, uint32_t windowSize);
    Step checkBetweenSteps(Run& r, uint64_t step);
    Step startBlock(Run& r);
    template <bool kTwoTables>
    Step decodeSymbols(Run& r, uint64_t limit);
    template <bool kTwoTables, bool kFast>
    Symbol decodeSymbol(Run& r);
    template <bool kFast>
    Symbol putDone(Run& r);
    template <uint32_t kLength>
    bool copiedShort(Run& r, uint32_t distance);
    void finishEntry(Run& r);

    bool readBlockHeader(bool* multimedia);
    bool readPreCode();
    bool readWithPreCode(HuffmanTable& table, const uint32_t* payload);
    bool readByDifferences(HuffmanTable& table, const uint32_t* payload);
    void preparePayloads();
    bool decodeMultimedia();
    bool errorMayHaveChanged();
    void report();

    EngineLink* engine_ = nullptr;
    EntryDecodeState* state_ = nullptr;
    BitInput* bits_ = nullptr;

    HuffmanTable preCodeTable_;
    HuffmanTable mainTableA_;
    HuffmanTable mainTableB_;
    HuffmanTable repLengthTable_;
    HuffmanTable distSlotTable_;
    HuffmanTable lowDistTable_;
    const DistanceClass* class_ = nullptr;
    uint32_t mainPayload_[kMainSymbols] = {};
    uint32_t repLengthPayload_[kRepLengthSymbols] = {};
    uint32_t distSlotPayload_[kDistSlotSymbols] = {};

    uint32_t repDistances_[4] = {};
    uint32_t lastRepLength_ = 0;
    uint32_t lastRepDistance_ = 0;
    uint32_t blockLeft_ = 0;
    uint32_t twoTables_ = 0;
    uint32_t threshold_ = 0;
    uint32_t lowBitsCoded_ = 0;

    AudioSymbolModel mmModels_[4];
    DeltaState mmStates_[4];
    uint8_t mmBuffer_[32768];

    uint64_t produced_ = 0;
    uint64_t reported_ = 0;
    uint32_t seenFills_ = 0;
    uint32_t seenPieces_ = 0;
    bool decodedBefore_ = false;
};

// Sends the decoded output to `capture` instead of the engine's output file.
void setLzOutputCapture(LzDecoder* decoder, OutputCapture capture, void* context);

}  // namespace zbx
