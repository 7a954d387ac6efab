#include "decoders/range_lz_decoder.h"

#include <new>

#include "decoders/decoder_api.h"

namespace zbx {

using namespace rangelz;

namespace {
constexpr uint32_t kBitIncrement = 8;
constexpr uint32_t kModelLimit = 1023;
constexpr uint32_t kLiteralLimit = 511;
}  // namespace

RangeLzDecoder::~RangeLzDecoder() {
    delete[] literalModelsA_;
    delete[] literalModelsB_;
}

bool RangeLzDecoder::init(const DecoderLink& link) {
    engine_ = link.engine;
    state_ = link.state;
    bits_ = link.bits;
    window.link(engine_, state_);
    range_.attach(bits_);
    literalModelsA_ = new (std::nothrow) ByteModel[256];
    literalModelsB_ = new (std::nothrow) ByteModel[256];
    if (!literalModelsA_ || !literalModelsB_) return false;
    RangeDecoder* rd = &range_;
    for (uint32_t i = 0; i < 256; ++i) {
        if (!literalModelsA_[i].create(rd, engine_, 1, kLiteralLimit)) return false;
        if (!literalModelsB_[i].create(rd, engine_, 2, kLiteralLimit)) return false;
    }
    for (auto& m : isMatchModels_) m.create(rd, engine_, kBitIncrement, kModelLimit);
    for (auto& m : isRepModels_) m.create(rd, engine_, kBitIncrement, kModelLimit);
    for (uint32_t s = 0; s < 4; ++s) {
        if (!repKindModels_[s].create(rd, engine_, 6, 4, kModelLimit)) return false;
        if (!lengthSlotModels_[s].create(rd, engine_, kLengthSlots, 8, kModelLimit)) return false;
        if (!repLengthSlotModels_[s].create(rd, engine_, kLengthSlots, 8, kModelLimit))
            return false;
        for (uint32_t k = 0; k < kExtraSlotCount; ++k) {
            uint32_t slot = k + kFirstExtraSlot;
            if (!lengthExtraModels_[s][k].create(rd, engine_, kLengthExtraSymbols[slot],
                                                 kLengthExtraIncrement[slot], kLengthExtraLimit))
                return false;
            if (!repLengthExtraModels_[s][k].create(rd, engine_, kLengthExtraSymbols[slot],
                                                    kLengthExtraIncrement[slot], kLengthExtraLimit))
                return false;
        }
        if (!distSlotModels_[s].create(rd, engine_, kDistanceSlots, 4, kModelLimit)) return false;
    }
    return alignModel_.create(rd, engine_, kAlignSymbols, 4, kModelLimit);
}

void RangeLzDecoder::resetModels() {
    for (uint32_t i = 0; i < 256; ++i) {
        literalModelsA_[i].reset();
        literalModelsB_[i].reset();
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
    uint64_t difference = produced_ - reported_;
    state_->progressTotal += difference;
    state_->progressDelta = int32_t(difference);
    reported_ = produced_;
    engine_->reportProgress();
}

uint32_t RangeLzDecoder::decodeLength(FrequencyModel* slots,
                                      FrequencyModel (*extras)[kExtraSlotCount], uint32_t state) {
    uint32_t slot = slots[state].decode();  // below kLengthSlots by the model's size
    uint32_t length = kLengthBase[slot];
    if (slot >= kFirstExtraSlot) length += extras[state][slot - kFirstExtraSlot].decode();
    if (length == kEscapeLength) length += range_.directBits(kEscapeBits);
    return length;
}

void RangeLzDecoder::decode(uint32_t hasFilterHeader, uint32_t continueWindow,
                            uint32_t windowSize) {
    const bool continued = continueWindow != 0 && decodedBefore_;
    if (!window.prepare(continued, windowSize)) return;
    decodedBefore_ = true;
    bits_->startBits();
    if (!continued) resetModels();

    uint32_t state = 0;
    uint32_t previousState = 0;
    uint32_t contextByte = 0;
    uint32_t repLength = 0;
    uint32_t repDistance = 0;
    uint32_t reps[4] = {0, 0, 0, 0};
    uint32_t lastDistance = 1;
    produced_ = 0;
    reported_ = 0;
    window.filters.clearForEntry();
    if (hasFilterHeader) window.filters.readHeader(*bits_, *engine_, *state_);
    range_.start();

    const int64_t unpacked = int64_t(state_->unpackedSize);
    uint64_t step = state_->unpackedSize / 100;
    if (step < 32768) step = 32768;
    DecodeWindow& out = window;
    uint32_t emptySteps = 0;

    // The engine's error can change only where the models flag damage, a
    // buffer filling reads, a piece is written or progress is reported; it
    // is asked then, not after every symbol.
    uint32_t seenFills = bits_->fills() - 1;
    uint32_t seenPieces = out.pieces();
    while (unpacked - int64_t(produced_) > 0) {
        if (range_.corrupt() || bits_->fills() != seenFills || out.pieces() != seenPieces) {
            seenFills = bits_->fills();
            seenPieces = out.pieces();
            if (engine_->error() != kOk) break;
            if (inputRanOut(*bits_, *state_)) {
                engine_->setError(kErrDamaged);
                break;
            }
        }
        if (produced_ - reported_ >= step) {
            report();
            if (engine_->error() != kOk) break;
        }
        const uint32_t s = state;
        uint32_t next;
        uint32_t length;
        if (isMatchModels_[16 * previousState + 4 * s + uint32_t(produced_ & 3)].decode() == 0) {
            uint32_t b = (s == 0 ? literalModelsA_ : literalModelsB_)[contextByte].decodeByte();
            out.putByte(uint8_t(b));
            contextByte = b;
            previousState = s;
            state = 0;
            ++produced_;
            continue;
        }
        if (isRepModels_[4 * previousState + s].decode()) {
            uint32_t kind = repKindModels_[s].decode();
            if (kind == 4) {
                out.putByte(out.byteBack(lastDistance));
                next = 3;
                length = 1;
            } else if (kind == 5) {
                length = repLength;
                if (length == 0 && ++emptySteps > kMostEmptySteps) {
                    failDamaged(*engine_, *state_, kFailureEmptySteps);
                    break;
                }
                lastDistance = repDistance + 1;
                out.copyMatch(length, lastDistance);
                next = 2;
            } else {
                length = decodeLength(repLengthSlotModels_, repLengthExtraModels_, s);
                uint32_t d = reps[kind];
                for (uint32_t i = kind; i > 0; --i) reps[i] = reps[i - 1];
                reps[0] = d;
                repLength = length;
                repDistance = d;
                lastDistance = d + 1;
                out.copyMatch(length, lastDistance);
                next = 2;
            }
        } else {
            length = decodeLength(lengthSlotModels_, lengthExtraModels_, s);
            uint32_t slot = distSlotModels_[distanceContext(length < 5 ? length : 5)].decode();
            uint32_t extra = distanceExtraBits(slot);
            uint32_t d = kDistanceBase.base[slot];
            if (extra >= kAlignBits) {
                d += range_.directBits(extra - kAlignBits) << kAlignBits;
                d += alignModel_.decode();
            } else {
                d += range_.directBits(extra);
            }
            reps[3] = reps[2];
            reps[2] = reps[1];
            reps[1] = reps[0];
            reps[0] = d;
            lastDistance = d + 1;
            out.copyMatch(length, lastDistance);
            next = 1;
        }
        // The byte that would continue the match.
        contextByte = out.byteBack(lastDistance);
        previousState = s;
        state = next;
        produced_ += length;
    }
    window.flush();
    report();
}

// ---------------------------------------------------------------------------
// The engine's view.

RangeLzDecoder* createRangeLzDecoder(const DecoderLink& link) {
    RangeLzDecoder* decoder = new (std::nothrow) RangeLzDecoder;
    if (!decoder) return nullptr;
    if (!decoder->init(link)) {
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
