/*
 * Codes each parsed step through adaptive models into one range encoder, and prices possible steps
 * from the same models without changing them. A step call picks its models by the state before the
 * step, encodes, and only then updates the state and the literal context, so this order must be
 * kept. create() has to succeed before anything else, and startEntry() must set the data before
 * steps are coded. A change to what a step encodes needs the same change in its price function, or
 * the parser would choose by wrong costs.
 */
#include "writer/range_lz_step_coder.h"

#include <cmath>
#include <new>

namespace zbx::rangelz {

namespace {
constexpr uint32_t kBitIncrement = 8;
constexpr uint32_t kModelLimit = 1023;

const uint32_t* makeLogTable() {
    static uint32_t value[4096];
    // Starts at 1 because log2(0) is not finite; entry 0 keeps the zero of static storage. A
    // symbol with frequency 256 in a total of 1024 costs 2560 - 2048 = 512, which is 2 bits.
    for (uint32_t i = 1; i < 4096; ++i)
        value[i] = static_cast<uint32_t>(std::log2(double(i)) * 256.0 + 0.5);
    return value;
}
}  // namespace

const uint32_t* const StepCoder::logTable_ = makeLogTable();

uint32_t StepCoder::log2PriceSlow(uint32_t x) {
    return static_cast<uint32_t>(std::log2(double(x)) * 256.0 + 0.5);
}

bool StepCoder::create(RangeEncoder* encoder) {
    enc_ = encoder;
    // One model per context byte: literalA_ serves literals in state 0, literalB_ those in the
    // other states.
    literalA_.reset(new (std::nothrow) ByteModelEncoder[256]);
    literalB_.reset(new (std::nothrow) ByteModelEncoder[256]);
    if (!literalA_ || !literalB_) return false;
    for (uint32_t i = 0; i < 256; ++i) {
        if (!literalA_[i].create(encoder, 1, 511)) return false;
        if (!literalB_[i].create(encoder, 2, 511)) return false;
    }
    for (auto& m : isMatch_) m.create(encoder, kBitIncrement, kModelLimit);
    for (auto& m : isRep_) m.create(encoder, kBitIncrement, kModelLimit);
    for (uint32_t s = 0; s < 4; ++s) {
        if (!repKind_[s].create(encoder, 6, 4, kModelLimit)) return false;
        if (!lengthSlot_[s].create(encoder, kLengthSlots, 8, kModelLimit)) return false;
        if (!repLengthSlot_[s].create(encoder, kLengthSlots, 8, kModelLimit)) return false;
        // Slots below kFirstExtraSlot stand for a single length and need no extra model, so the
        // arrays start at that slot.
        for (uint32_t k = 0; k < kExtraSlotCount; ++k) {
            uint32_t slot = k + kFirstExtraSlot;
            if (!lengthExtra_[s][k].create(encoder, kLengthExtraSymbols[slot],
                                           kLengthExtraIncrement[slot], kLengthExtraLimit))
                return false;
            if (!repLengthExtra_[s][k].create(encoder, kLengthExtraSymbols[slot],
                                              kLengthExtraIncrement[slot], kLengthExtraLimit))
                return false;
        }
        if (!distSlot_[s].create(encoder, kDistanceSlots, 4, kModelLimit)) return false;
    }
    return align_.create(encoder, kAlignSymbols, 4, kModelLimit);
}

// Leaves the step state and context alone, just as startEntry() leaves the models alone, so an
// entry can continue with the models of the one before.
void StepCoder::resetModels() {
    for (uint32_t i = 0; i < 256; ++i) {
        literalA_[i].reset();
        literalB_[i].reset();
    }
    for (auto& m : isMatch_) m.reset();
    for (auto& m : isRep_) m.reset();
    for (uint32_t s = 0; s < 4; ++s) {
        repKind_[s].reset();
        lengthSlot_[s].reset();
        repLengthSlot_[s].reset();
        for (uint32_t k = 0; k < kExtraSlotCount; ++k) {
            lengthExtra_[s][k].reset();
            repLengthExtra_[s][k].reset();
        }
        distSlot_[s].reset();
    }
    align_.reset();
}

void StepCoder::startEntry(const uint8_t* data, size_t entryStart) {
    data_ = data;
    entryStart_ = entryStart;
    st_ = CoderState();
    ctx_ = 0;
}

// In state 0 the context is the byte just before pos; after a match it is the byte lastDistance
// back, where the last match would have continued.
uint32_t StepCoder::literal(size_t pos) {
    isMatch_[isMatchIndex(st_, pos)].encode(0);
    uint8_t b = data_[pos];
    (st_.state == 0 ? literalA_ : literalB_)[ctx_].encodeByte(b);
    ctx_ = b;
    st_.literal();
    return 1;
}

uint32_t StepCoder::singleByte(size_t pos) {
    isMatch_[isMatchIndex(st_, pos)].encode(1);
    isRep_[4 * st_.previousState + st_.state].encode(1);
    repKind_[st_.state].encode(4);
    st_.singleByte();
    afterMatch(pos + 1);
    return 1;
}

// The length comes from the last rep() step. A match() in between leaves repLength and repDistance
// unchanged, so the repeat still refers to that rep.
uint32_t StepCoder::repeatLast(size_t pos) {
    isMatch_[isMatchIndex(st_, pos)].encode(1);
    isRep_[4 * st_.previousState + st_.state].encode(1);
    repKind_[st_.state].encode(5);
    uint32_t length = st_.repLength;
    st_.repeatLast();
    afterMatch(pos + length);
    return length;
}

// Moves the chosen distance to the front: reps 9, 19, 29, 39 with index 2 become 29, 9, 19, 39,
// and lastDistance becomes 30.
uint32_t StepCoder::rep(size_t pos, uint32_t index, uint32_t length) {
    isMatch_[isMatchIndex(st_, pos)].encode(1);
    isRep_[4 * st_.previousState + st_.state].encode(1);
    repKind_[st_.state].encode(index);
    encodeLength(length, true);
    st_.rep(index, length);
    afterMatch(pos + length);
    return length;
}

uint32_t StepCoder::match(size_t pos, uint32_t length, uint32_t distance) {
    isMatch_[isMatchIndex(st_, pos)].encode(1);
    isRep_[4 * st_.previousState + st_.state].encode(0);
    encodeLength(length, false);
    uint32_t value = distance - 1;
    uint32_t slot = distanceSlot(value);
    distSlot_[distanceContext(length < kEscapeLength ? length : kEscapeLength)].encode(slot);
    uint32_t extra = distanceExtraBits(slot);
    uint32_t rest = value - kDistanceBase.base[slot];
    // The low kAlignBits of the remainder go through a model and the bits above them are sent raw,
    // high part first. Slots with fewer extra bits send them all raw.
    if (extra >= kAlignBits) {
        enc_->directBits(rest >> kAlignBits, extra - kAlignBits);
        align_.encode(rest & (kAlignSymbols - 1));
    } else {
        enc_->directBits(rest, extra);
    }
    st_.match(distance);
    afterMatch(pos + length);
    return length;
}

// Lengths from kEscapeLength up share one table entry, followed by the excess in kEscapeBits raw
// bits. A length of exactly kEscapeLength still sends an excess of 0. Reads st_.state, so callers
// must encode the length before updating the state.
void StepCoder::encodeLength(uint32_t length, bool rep) {
    FrequencyModelEncoder* slots = rep ? repLengthSlot_ : lengthSlot_;
    auto& extras = rep ? repLengthExtra_ : lengthExtra_;
    uint32_t s = st_.state;
    uint32_t tableLength = length >= kEscapeLength ? kEscapeLength : length;
    uint32_t slot = lengthSlot(tableLength);
    slots[s].encode(slot);
    if (slot >= kFirstExtraSlot)
        extras[s][slot - kFirstExtraSlot].encode(tableLength - kLengthBase[slot]);
    if (tableLength == kEscapeLength) enc_->directBits(length - kEscapeLength, kEscapeBits);
}

// Derives the context from s, since ctx_ follows only steps already coded. The byte is priced as
// two halves, the low one in a table chosen by the high one: 0x4A costs symbol 4, then symbol 10
// in low table 4.
uint32_t StepCoder::literalPrice(const CoderState& s, size_t pos) const {
    const ByteModelEncoder& m = (s.state == 0 ? literalA_ : literalB_)[contextByte(s, pos)];
    uint32_t b = data_[pos];
    return symbolPrice(m.highTable(), b >> 4) + symbolPrice(m.lowTable(b >> 4), b & 15);
}

uint32_t StepCoder::lengthPrice(uint32_t state, uint32_t length, bool rep) const {
    const FrequencyModelEncoder* slots = rep ? repLengthSlot_ : lengthSlot_;
    auto& extras = rep ? repLengthExtra_ : lengthExtra_;
    uint32_t tableLength = length >= kEscapeLength ? kEscapeLength : length;
    uint32_t slot = lengthSlot(tableLength);
    uint32_t price = symbolPrice(slots[state].table(), slot);
    if (slot >= kFirstExtraSlot)
        price += symbolPrice(extras[state][slot - kFirstExtraSlot].table(),
                             tableLength - kLengthBase[slot]);
    if (tableLength == kEscapeLength) price += kEscapeBits * 256;
    return price;
}

// A raw bit costs 256 whatever its value, so the remainder matters only for the modelled low bits.
// Three raw bits above them add 768 to the slot and align prices.
uint32_t StepCoder::distancePrice(uint32_t length, uint32_t distance) const {
    uint32_t value = distance - 1;
    uint32_t slot = distanceSlot(value);
    uint32_t price = symbolPrice(
        distSlot_[distanceContext(length < kEscapeLength ? length : kEscapeLength)].table(), slot);
    uint32_t extra = distanceExtraBits(slot);
    if (extra >= kAlignBits) {
        uint32_t rest = value - kDistanceBase.base[slot];
        price += (extra - kAlignBits) * 256 + symbolPrice(align_.table(), rest & 15);
    } else {
        price += extra * 256;
    }
    return price;
}

}  // namespace zbx::rangelz
