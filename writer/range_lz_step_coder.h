// The compressor's side of method 7: the adaptive models and decoding state
// exactly as the decoder keeps them, one call per step kind, and prices of
// the choices for the parser (all in 1/256 bit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decoders/range_lz_tables.h"
#include "writer/adaptive_model_encoders.h"
#include "writer/range_encoder.h"

namespace zbx::rangelz {

enum StepKind : uint8_t {
    kStepLiteral,
    kStepMatch,       // new distance
    kStepRep,         // kinds 0 to 3 (repIndex)
    kStepRepeatLast,  // kind 5
    kStepSingleByte,  // kind 4
};

// The state the decoder keeps between steps; the parser copies it per node.
struct CoderState {
    uint32_t state = 0;
    uint32_t previousState = 0;
    uint32_t reps[4] = {0, 0, 0, 0};  // distance minus one, rep0 first
    uint32_t repLength = 0;
    uint32_t repDistance = 0;
    uint32_t lastDistance = 1;

    void literal() { advance(0); }
    void singleByte() { advance(3); }
    void repeatLast() {
        lastDistance = repDistance + 1;
        advance(2);
    }
    void rep(uint32_t index, uint32_t length) {
        uint32_t d = reps[index];
        for (uint32_t i = index; i > 0; --i) reps[i] = reps[i - 1];
        reps[0] = d;
        repLength = length;
        repDistance = d;
        lastDistance = d + 1;
        advance(2);
    }
    void match(uint32_t distance) {
        reps[3] = reps[2];
        reps[2] = reps[1];
        reps[1] = reps[0];
        reps[0] = distance - 1;
        lastDistance = distance;
        advance(1);
    }

  private:
    void advance(uint32_t next) {
        previousState = state;
        state = next;
    }
};

class StepCoder {
  public:
    // false when memory is short.
    bool create(RangeEncoder* encoder);
    void resetModels();
    // Per entry: state cleared; `data` holds the window history before
    // entryStart and the entry's bytes from there on.
    void startEntry(const uint8_t* data, size_t entryStart);
    void setData(const uint8_t* data) { data_ = data; }
    // The first `shift` bytes of the buffer were dropped (indices wrap; only
    // differences from the entry start are used).
    void rebase(size_t shift) { entryStart_ -= shift; }

    const CoderState& state() const { return st_; }

    // Each codes one step at pos and returns the bytes it produces.
    uint32_t literal(size_t pos);
    uint32_t singleByte(size_t pos);
    uint32_t repeatLast(size_t pos);
    uint32_t rep(size_t pos, uint32_t index, uint32_t length);
    uint32_t match(size_t pos, uint32_t length, uint32_t distance);

    // Prices, for a step taken from state s at pos.
    uint32_t isMatchPrice(const CoderState& s, size_t pos, uint32_t bit) const {
        return bitPrice(isMatch_[isMatchIndex(s, pos)].counts(), bit);
    }
    uint32_t isRepPrice(const CoderState& s, uint32_t bit) const {
        return bitPrice(isRep_[4 * s.previousState + s.state].counts(), bit);
    }
    uint32_t repKindPrice(uint32_t state, uint32_t kind) const {
        return symbolPrice(repKind_[state].table(), kind);
    }
    uint32_t literalPrice(const CoderState& s, size_t pos) const;
    uint32_t lengthPrice(uint32_t state, uint32_t length, bool rep) const;
    uint32_t distancePrice(uint32_t length, uint32_t distance) const;

    static uint32_t symbolPrice(const FrequencyTable& t, uint32_t s) {
        return log2Price(t.total()) - log2Price(t.frequency(s));
    }
    static uint32_t bitPrice(const BitCounts& c, uint32_t bit) {
        return log2Price(c.total) - log2Price(bit ? c.freq1 : c.freq0);
    }
    static uint32_t log2Price(uint32_t x) {
        return x < kLogTableSize ? logTable_[x] : log2PriceSlow(x);
    }

  private:
    // log2(x) * 256, rounded, for every count the models can hold (totals
    // stay below 2,048); priced in the parser's innermost loops.
    static constexpr uint32_t kLogTableSize = 4096;
    static const uint32_t* const logTable_;
    static uint32_t log2PriceSlow(uint32_t x);

    uint32_t isMatchIndex(const CoderState& s, size_t pos) const {
        return 16 * s.previousState + 4 * s.state + static_cast<uint32_t>((pos - entryStart_) & 3);
    }
    // The literal context the decoder would have at pos after a step path
    // that produced every byte from entryStart (the parser's view).
    uint8_t contextByte(const CoderState& s, size_t pos) const {
        if (s.state == 0) return pos == entryStart_ ? 0 : data_[pos - 1];
        return pos >= s.lastDistance ? data_[pos - s.lastDistance] : 0;
    }
    void afterMatch(size_t end) {
        ctx_ = end >= st_.lastDistance ? data_[end - st_.lastDistance] : 0;
    }
    void encodeLength(uint32_t length, bool rep);

    RangeEncoder* enc_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t entryStart_ = 0;
    CoderState st_;
    uint8_t ctx_ = 0;  // the decoder's contextByte

    std::unique_ptr<ByteModelEncoder[]> literalA_, literalB_;
    BitModelEncoder isMatch_[64];
    BitModelEncoder isRep_[16];
    FrequencyModelEncoder repKind_[4];
    FrequencyModelEncoder lengthSlot_[4];
    FrequencyModelEncoder repLengthSlot_[4];
    FrequencyModelEncoder lengthExtra_[4][kExtraSlotCount];
    FrequencyModelEncoder repLengthExtra_[4][kExtraSlotCount];
    FrequencyModelEncoder distSlot_[4];
    FrequencyModelEncoder align_;
};

}  // namespace zbx::rangelz
