/*
 * Decodes an LZ stream in which match flags, literals, lengths and distance slots come from a
 * range coder with adaptive models. createRangeLzDecoder builds the models once; each decode call
 * then prepares the window, resets the models unless it continues earlier data, and loops, each
 * pass giving one literal or one copy. The coder's state travels by value: helpers take a Coder
 * and return the advanced one, which the caller must keep. Damage met by a model is only flagged
 * there and becomes an engine error in noteDamage.
 */
#include "decoders/range_lz_decoder.h"

#include <cstdlib>
#include <new>

#include "decoders/decoder_api.h"

namespace zbx {

using namespace rangelz;

namespace {
constexpr uint32_t kBitIncrement = 8;
// With the largest increment, 8, a total reaches at most 1031, the end of TotalDivisor's table.
// Larger totals would still divide correctly, but by the slower plain division.
constexpr uint32_t kModelLimit = 1023;
// A fresh nibble table totals 16 in set A and 32 in set B, so the first halving comes after 496
// and 240 symbols respectively, when the total reaches 512.
constexpr uint32_t kLiteralLimit = 511;
constexpr uint32_t kLiteralIncrementA = 1;
constexpr uint32_t kLiteralIncrementB = 2;
constexpr uintptr_t kCacheLine = 64;

void createBits(BitCounts& c) {
    c.increment = kBitIncrement;
    c.limit = kModelLimit;
    c.reset();
}
}  // namespace

RangeLzDecoder::~RangeLzDecoder() {
    // The aligned model pointers lie inside this block, so only the pointer malloc returned may be
    // freed.
    std::free(literalBlock_);
}

// On false the object is only partly built and must not decode; deleting it is the caller's job.
bool RangeLzDecoder::init(const DecoderLink& link) {
    engine_ = link.engine;
    state_ = link.state;
    bits_ = link.bits;
    window.link(engine_, state_);
    range_.attach(bits_);
    divisor_.fill();
    // The spare cache line leaves room for rounding the start up by as much as 63 bytes.
    literalBlock_ = std::malloc(2 * 256 * sizeof(LiteralCounts) + kCacheLine);
    if (!literalBlock_) return false;
    // An address ending in 0x10 becomes 0x4F after the addition and 0x40 after the mask. Every
    // 32-byte nibble table then lies within one cache line.
    uintptr_t at =
        (reinterpret_cast<uintptr_t>(literalBlock_) + kCacheLine - 1) & ~(kCacheLine - 1);
    literalModelsA_ = reinterpret_cast<LiteralCounts*>(at);
    literalModelsB_ = literalModelsA_ + 256;
    for (auto& m : isMatchModels_) createBits(m);
    for (auto& m : isRepModels_) createBits(m);
    for (uint32_t s = 0; s < 4; ++s) {
        if (!repKindModels_[s].create(6, 4, kModelLimit)) return false;
        if (!lengthSlotModels_[s].create(kLengthSlots, 8, kModelLimit)) return false;
        if (!repLengthSlotModels_[s].create(kLengthSlots, 8, kModelLimit)) return false;
        for (uint32_t k = 0; k < kExtraSlotCount; ++k) {
            // Slots below kFirstExtraSlot have no second model, so the arrays are indexed by slot
            // - kFirstExtraSlot, here and in decodeLength.
            uint32_t slot = k + kFirstExtraSlot;
            if (!lengthExtraModels_[s][k].create(kLengthExtraSymbols[slot],
                                                 kLengthExtraIncrement[slot], kLengthExtraLimit))
                return false;
            if (!repLengthExtraModels_[s][k].create(kLengthExtraSymbols[slot],
                                                    kLengthExtraIncrement[slot], kLengthExtraLimit))
                return false;
        }
        if (!distSlotModels_[s].create(kDistanceSlots, 4, kModelLimit)) return false;
    }
    return alignModel_.create(kAlignSymbols, 4, kModelLimit);
}

void RangeLzDecoder::resetModels() {
    for (uint32_t i = 0; i < 256; ++i) {
        literalModelsA_[i].reset(kLiteralIncrementA);
        literalModelsB_[i].reset(kLiteralIncrementB);
    }
    for (auto& m : isMatchModels_) m.reset();
    for (auto& m : isRepModels_) m.reset();
    for (uint32_t s = 0; s < 4; ++s) {
        repKindModels_[s].reset();
        lengthSlotModels_[s].reset();
        repLengthSlotModels_[s].reset();
        for (uint32_t k = 0; k < kExtraSlotCount; ++k) {
            lengthExtraModels_[s][k].reset();
            repLengthExtraModels_[s][k].reset();
        }
        distSlotModels_[s].reset();
    }
    alignModel_.reset();
}

void RangeLzDecoder::report() {
    // Only bytes since the last report are added, so progressTotal counts each byte once however
    // often this runs.
    uint64_t difference = produced_ - reported_;
    state_->progressTotal += difference;
    state_->progressDelta = int32_t(difference);
    reported_ = produced_;
    engine_->reportProgress();
}

// A model's damaged count sets 28080 when it happens; the loop's models only
// flag it, and this sets it before anything else can have happened since
// (a step writes only after its models).
void RangeLzDecoder::noteDamage(const Coder& c) {
    // An error already set is kept, so the first cause is the one reported.
    if (c.damaged && engine_->error() == kOk) engine_->setError(kErrDamaged);
}

Coder RangeLzDecoder::decodeTable(Coder c, FrequencyTable& table, uint32_t* symbol) {
    // As decodeSymbol of the adaptive models: a damaged count gives symbol 0
    // and consumes nothing.
    uint32_t total = table.total();
    uint32_t r = divisor_.divide(c.range, total);
    c.range = r;
    uint32_t offset = c.code - c.low;
    // Division leaves a tail that belongs to no symbol: with range 1005 and total 10, r is 100,
    // and offsets 1000 to 1004 are damaged although below the range.
    if (r == 0 || offset >= total * r) [[unlikely]] {
        c.damaged = true;
        *symbol = 0;
        return c;
    }
    uint32_t cumLow;
    uint32_t s = table.findScaled(offset, r, &cumLow);
    // consume needs the range already divided by the total, and the frequency must be read before
    // update changes it.
    c.consume(cumLow, table.frequency(s), *bits_);
    table.update(s);
    *symbol = s;
    return c;
}

Coder RangeLzDecoder::decodeLength(Coder c, FrequencyTable* slots,
                                   FrequencyTable (*extras)[kExtraSlotCount], uint32_t* length) {
    uint32_t slot;
    c = decodeTable(c, *slots, &slot);  // below kLengthSlots by the model's size
    uint32_t n = kLengthBase[slot];
    if (slot >= kFirstExtraSlot) {
        uint32_t extra;
        c = decodeTable(c, (*extras)[slot - kFirstExtraSlot], &extra);
        n += extra;
    }
    // The test is on the finished sum, not the slot. Extra bits of zero therefore still express
    // kEscapeLength itself.
    if (n == kEscapeLength) n += c.directBits(kEscapeBits, *bits_);
    *length = n;
    return c;
}

void RangeLzDecoder::decode(uint32_t hasFilterHeader, uint32_t continueWindow,
                            uint32_t windowSize) {
    // Continuing needs an earlier call that got past prepare; before that the literal tables hold
    // whatever malloc returned.
    const bool continued = continueWindow != 0 && decodedBefore_;
    if (!window.prepare(continued, windowSize)) return;
    decodedBefore_ = true;
    bits_->startBits();
    if (!continued) resetModels();

    // The last step's kind: 0 literal, 1 match with a new distance, 2 repeated distance, 3 single
    // byte. It selects the models of the next step.
    uint32_t state = 0;
    uint32_t previousState = 0;
    uint32_t contextByte = 0;
    uint32_t repLength = 0;
    uint32_t repDistance = 0;
    // Distances are stored less one: 0 means the previous byte, hence the + 1 wherever
    // lastDistance is set.
    uint32_t reps[4] = {0, 0, 0, 0};
    uint32_t lastDistance = 1;
    produced_ = 0;
    reported_ = 0;
    window.filters.clearForEntry();
    if (hasFilterHeader) window.filters.readHeader(*bits_, *engine_, *state_);
    range_.start();

    // Signed, because the last copy may overshoot: 5 bytes at 98 of 100 give -3, which ends the
    // loop.
    const int64_t unpacked = int64_t(state_->unpackedSize);
    uint64_t step = state_->unpackedSize / 100;
    if (step < 32768) step = 32768;
    DecodeWindow& out = window;
    BitInput& bits = *bits_;
    const TotalDivisor& divisor = divisor_;
    uint32_t emptySteps = 0;
    // Taken after start() has loaded the first code bytes; from here on the loop advances c, not
    // range_.
    Coder c = Coder::of(range_);

    // The engine's error can change only where the models flag damage, a
    // buffer filling reads, a piece is written or progress is reported; it
    // is asked then, not after every symbol.
    uint32_t seenFills = bits.fills() - 1;
    uint32_t seenPieces = out.pieces();
    while (unpacked - int64_t(produced_) > 0) {
        // seenFills starts one off the real count, so the first pass enters here and catches an
        // error left by the filter header or the coder's start.
        if (c.damaged || c.broken || bits.fills() != seenFills || out.pieces() != seenPieces)
            [[unlikely]] {
            seenFills = bits.fills();
            seenPieces = out.pieces();
            noteDamage(c);
            if (engine_->error() != kOk) break;
            if (inputRanOut(bits, *state_)) {
                engine_->setError(kErrDamaged);
                break;
            }
        }
        if (produced_ - reported_ >= step) [[unlikely]] {
            report();
            if (engine_->error() != kOk) break;
        }
        const uint32_t s = state;
        uint32_t next;
        uint32_t length;
        // For example, previousState 1, s 2 and position 7 select model 16 + 8 + 3 = 27 of 64.
        if (c.decodeBit(isMatchModels_[16 * previousState + 4 * s + uint32_t(produced_ & 3)],
                        divisor, bits) == 0) {
            const bool afterLiteral = s == 0;
            LiteralCounts& m = (afterLiteral ? literalModelsA_ : literalModelsB_)[contextByte];
            const uint32_t increment = afterLiteral ? kLiteralIncrementA : kLiteralIncrementB;
            uint32_t h = c.decodeNibble(m.high, increment, kLiteralLimit, divisor, bits);
            // The high nibble picks the low nibble's table, so the order is fixed: 4 then 1 gives
            // byte 65.
            uint32_t b = h * 16 + c.decodeNibble(m.low[h], increment, kLiteralLimit, divisor, bits);
            // A literal is most often followed by another, whose counts
            // this byte selects.
            __builtin_prefetch(&literalModelsA_[b].high);
            out.putByte(uint8_t(b));
            contextByte = b;
            previousState = s;
            state = 0;
            ++produced_;
            continue;
        }
        if (c.decodeBit(isRepModels_[4 * previousState + s], divisor, bits)) {
            uint32_t kind;
            c = decodeTable(c, repKindModels_[s], &kind);
            // The copy's source is known now: start loading it while the
            // length decodes.
            out.prefetchBack((kind < 4 ? reps[kind & 3] : repDistance) + 1);
            if (kind == 4) {
                // Kind 4 leaves lastDistance, reps and repLength as they were.
                next = 3;
                length = 1;
            } else if (kind == 5) {
                length = repLength;
                // repLength stays 0 until a kind 0 to 3 has been decoded, and an empty copy does
                // not advance produced_. The cap keeps such steps from looping without end.
                if (length == 0 && ++emptySteps > kMostEmptySteps) {
                    failDamaged(*engine_, *state_, kFailureEmptySteps);
                    break;
                }
                lastDistance = repDistance + 1;
                next = 2;
            } else {
                c = decodeLength(c, &repLengthSlotModels_[s], &repLengthExtraModels_[s], &length);
                uint32_t d = reps[kind];
                // Moves the used distance to the front: kind 2 turns {a, b, c, d} into {c, a, b,
                // d}.
                for (uint32_t i = kind; i > 0; --i) reps[i] = reps[i - 1];
                reps[0] = d;
                repLength = length;
                repDistance = d;
                lastDistance = d + 1;
                next = 2;
            }
        } else {
            c = decodeLength(c, &lengthSlotModels_[s], &lengthExtraModels_[s], &length);
            uint32_t slot;
            // Lengths of 5 and more share one distance context. repLength and repDistance are not
            // touched by a new match, so kind 5 still refers to the last kind 0 to 3.
            c = decodeTable(c, distSlotModels_[distanceContext(length < 5 ? length : 5)], &slot);
            uint32_t extra = distanceExtraBits(slot);
            uint32_t d = kDistanceBase.base[slot];
            // Long distances send their upper extra bits raw and the lowest kAlignBits through
            // alignModel_; shorter ones send all extra bits raw.
            if (extra >= kAlignBits) {
                d += c.directBits(extra - kAlignBits, bits) << kAlignBits;
                // Within 16 bytes of the source: load it during the last
                // model's decode.
                out.prefetchBack(d + 8);
                uint32_t align;
                c = decodeTable(c, alignModel_, &align);
                d += align;
            } else {
                d += c.directBits(extra, bits);
            }
            reps[3] = reps[2];
            reps[2] = reps[1];
            reps[1] = reps[0];
            reps[0] = d;
            lastDistance = d + 1;
            next = 1;
        }
        // One copy for every kind: the byte again (kind 4) is a match of 1.
        out.copyMatchInline(length, lastDistance);
        // The byte that would continue the match.
        contextByte = out.byteBack(lastDistance);
        // next is 1 to 3 here, so a literal that follows uses set B.
        __builtin_prefetch(&literalModelsB_[contextByte].high);
        previousState = s;
        state = next;
        produced_ += length;
    }
    // Damage in the very last symbol ends the loop without another check, so it is turned into an
    // error here.
    noteDamage(c);
    window.flush();
    report();
}

// ---------------------------------------------------------------------------
// The engine's view.

RangeLzDecoder* createRangeLzDecoder(const DecoderLink& link) {
    RangeLzDecoder* decoder = new (std::nothrow) RangeLzDecoder;
    if (!decoder) return nullptr;
    if (!decoder->init(link)) {
        // The destructor releases whatever init had obtained before it failed.
        delete decoder;
        return nullptr;
    }
    return decoder;
}

void decodeRangeLz(RangeLzDecoder* decoder, uint32_t hasFilterHeader, uint32_t continueWindow,
                   uint32_t windowSize) {
    decoder->decode(hasFilterHeader, continueWindow, windowSize);
}

void destroyRangeLzDecoder(RangeLzDecoder* decoder) {
    delete decoder;
}

void setRangeLzOutputCapture(RangeLzDecoder* decoder, OutputCapture capture, void* context) {
    decoder->window.setCapture(capture, context);
}

}  // namespace zbx
