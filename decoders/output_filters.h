// Output filters that undo the archiver's reversible transforms on the way
// out: adaptive sample prediction (DeltaFilter, also used by the multimedia
// blocks), 3-byte pixel row prediction (ImageFilter) and the x86 call filter.
// Each filter chooses its predictor itself from statistics of the decoded
// data, so the stream carries no per-block choices.
#pragma once

#include <cstdint>

#include "common/engine_link.h"
#include "common/engine_types.h"
#include "decoders/bit_input.h"

namespace zbx {

// filterFlags bits of the filter header.
enum : uint32_t { kFilterX86 = 2, kFilterDelta = 4, kFilterImage = 8 };

// Adaptive predictor state of one channel. The choice of predictor looks
// only at how many residual values occurred, so the histograms mark a value
// as seen (1) instead of counting it: a store instead of a read-modify-write
// that waits for the previous one whenever a residual repeats.
struct DeltaState {
    uint8_t byteHistogram[9][256];
    uint8_t byteHistory[8];  // [0] the most recent
    uint8_t wordHigh[3][256];
    uint8_t wordLow[3][256];
    uint16_t wordHistory[3];
    uint32_t predictor;
    uint32_t mask;
    uint32_t count;

    void resetBytes(uint32_t p, uint32_t m);
    void resetWords(uint32_t p, uint32_t m);

    uint8_t unpredictByte(uint8_t x) {
        uint32_t p = predictor;
        uint8_t v = p == 0 ? x : p <= 4 ? uint8_t(byteHistory[p - 1] - x) : 0;
        noteByte(v);
        return v;
    }
    uint8_t unpredictByte9(uint8_t x) {
        uint32_t p = predictor;
        uint8_t v = p == 0 ? x : p <= 8 ? uint8_t(byteHistory[p - 1] - x) : 0;
        noteByte9(v);
        return v;
    }
    uint16_t unpredictWord(uint16_t x) {
        uint32_t p = predictor;
        uint16_t v = p <= 2 ? uint16_t(wordHistory[p] - x) : 0;
        noteWord(v);
        return v;
    }

    // The statistics step after a sample v is known; the writer's forward
    // transforms call these too, so both sides choose the same predictors.
    void noteByte(uint8_t v);
    void noteByte9(uint8_t v);
    void noteWord(uint16_t v);
};

struct DeltaFilter {
    uint32_t type;
    uint32_t channels;
    DeltaState state[4];

    void setup(uint32_t deltaType, uint32_t channelCount);
    void applyDelta(uint8_t* bytes, uint32_t length);
};

// Byte-wise delta over groups of `channels` bytes with the states given
// (the multimedia blocks use their own).
void applyDeltaBytes(DeltaState* states, uint32_t channels, uint8_t* bytes, uint32_t length);

struct ImageFilter {
    uint32_t sums[5];
    uint32_t predictor;
    uint32_t stride;
    int32_t step_;  // intervalStep
    int32_t maximum;
    uint32_t grow;
    int32_t interval;
    int32_t counter;

    void setup(uint32_t width, uint32_t intervalStep, uint32_t intervalMax, uint32_t intervalGrow);
    void applyImage(const uint8_t* input, uint8_t* output, uint32_t length);

    // Predictions for byte i of a stretch whose bytes before i are final.
    struct Predictions {
        uint8_t up, left, average, paeth;
    };
    Predictions predict(const uint8_t* output, uint32_t i) const;
    uint8_t prediction(const Predictions& pr) const;
    // Statistics and interval step after byte v with its predictions.
    void note(uint8_t v, const Predictions& pr);
    // The interval count after a byte's sums are in: evaluates when due.
    void step();
    // Chooses the predictor with the smallest sum and sets the next interval.
    void evaluate();
};

// 0 keeps the image filter to its portable code, 1 (the default) uses the
// processor's vector extensions where it has them (tests compare the two).
void imageFilterUseCpuExtensions(int use);

// Undoes the x86 call transform over one piece; x86Position grows by length.
void applyX86(uint8_t* bytes, uint32_t length, EntryDecodeState& state);

// The per-entry filter state of a window and the piece rule.
class OutputFilters {
  public:
    // Cleared at the start of every entry, continued or not.
    void clearForEntry();
    // Reads the filter header right after startBits; stops after the first
    // byte that leaves an error set in the engine.
    void readHeader(BitInput& bits, EngineLink& engine, EntryDecodeState& state);
    // Builds the output of one piece: returns `piece` itself when nothing
    // transforms it, else `output` (which must hold `length` bytes).
    const uint8_t* apply(const uint8_t* piece, uint32_t length, uint8_t* output,
                         EntryDecodeState& state);

    bool filterActive() const { return filterActive_; }

    DeltaFilter delta;
    ImageFilter image;

  private:
    void transform(const uint8_t* in, uint8_t* out, uint32_t length);

    bool filterActive_ = false;
    bool inPrefix_ = false;
    uint32_t flags_ = 0;
    uint32_t prefixLength_ = 0;
    uint32_t prefixPassed_ = 0;
};

}  // namespace zbx
