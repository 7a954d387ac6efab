#include "decoders/lz_decoder.h"

#include <cstring>
#include <new>

#include "decoders/decoder_api.h"

namespace zbx {
namespace {

// Well-formed streams have a handful of empty steps at most.
constexpr uint32_t kMaxEmptySteps = 1u << 16;

// A match that wraps neither its source nor its target, length >= 1. Bytes
// past the match end hold history and must not be touched.
inline void copyInWindow(uint8_t* d, uint32_t distance, uint32_t length) {
    const uint8_t* from = d - distance;
    if (distance >= 16 && length >= 16) {
        // Chunks of 16, the last one ending exactly at the match end (it may
        // overlap the one before).
        for (uint32_t i = 0; i + 16 <= length; i += 16) std::memmove(d + i, from + i, 16);
        std::memmove(d + length - 16, from + length - 16, 16);
    } else if (distance >= 8 && length >= 8) {
        for (uint32_t i = 0; i + 8 <= length; i += 8) std::memmove(d + i, from + i, 8);
        std::memmove(d + length - 8, from + length - 8, 8);
    } else if (distance >= 4 && length >= 4) {
        if (length <= 8) {
            std::memmove(d, from, 4);
            std::memmove(d + length - 4, from + length - 4, 4);
        } else {
            for (uint32_t i = 0; i + 4 <= length; i += 4) std::memmove(d + i, from + i, 4);
            std::memmove(d + length - 4, from + length - 4, 4);
        }
    } else if (distance == 1) {
        std::memset(d, from[0], length);
    } else {
        for (uint32_t i = 0; i < length; ++i) d[i] = from[i];
    }
}

}  // namespace

bool LzDecoder::init(const DecoderLink& link) {
    engine_ = link.engine;
    state_ = link.state;
    bits_ = link.bits;
    window.link(engine_, state_);
    rangeDecoder_.attach(bits_);
    if (!preCodeTable_.create(kPreCodeSymbols, 7) || !mainTableA_.create(kMainSymbols, 15) ||
        !mainTableB_.create(kMainSymbols, 15) || !repLengthTable_.create(kRepLengthSymbols, 15) ||
        !distSlotTable_.create(kDistSlotSymbols, 15) || !lowDistTable_.create(kLowDistSymbols, 15))
        return false;
    for (auto& s : mmStates_) s.resetBytes(0, 255), s.resetWords(0, 255);
    return true;
}

bool LzDecoder::errorMayHaveChanged() {
    if (bits_->fills() == seenFills_ && window.pieces() == seenPieces_) return false;
    seenFills_ = bits_->fills();
    seenPieces_ = window.pieces();
    return true;
}

void LzDecoder::report() {
    uint64_t difference = produced_ - reported_;
    state_->progressTotal += difference;
    state_->progressDelta = int32_t(difference);
    reported_ = produced_;
    engine_->reportProgress();
}

bool LzDecoder::readPreCode() {
    uint32_t* lengths = preCodeTable_.lengths();
    for (uint32_t i = 0; i < kPreCodeSymbols; ++i) lengths[i] = bits_->getBits(4);
    return preCodeTable_.build();
}

bool LzDecoder::readWithPreCode(HuffmanTable& table) {
    uint32_t* lengths = table.lengths();
    const uint32_t n = table.symbolCount();
    uint32_t i = 0;
    while (i < n) {
        uint32_t s = preCodeTable_.decode(*bits_);
        if (s < 16) {
            lengths[i++] = s;
            continue;
        }
        uint32_t run;
        uint32_t value = 0;
        if (s == 16) {
            if (i == 0) return false;  // nothing to repeat
            run = 3 + bits_->getBits(2);
            value = lengths[i - 1];
        } else if (s == 17) {
            run = 3 + bits_->getBits(3);
        } else {
            run = 11 + bits_->getBits(7);
        }
        while (run-- > 0 && i < n) lengths[i++] = value;
    }
    return table.build();
}

bool LzDecoder::readByDifferences(HuffmanTable& table) {
    uint32_t* lengths = table.lengths();
    const uint32_t n = table.symbolCount();
    int32_t length = int32_t(bits_->getBits(4));
    lengths[0] = uint32_t(length);
    for (uint32_t i = 1; i < n; ++i) {
        uint32_t peek = bits_->peekBits();
        if ((peek >> 31) == 0) {
            bits_->skipBits(1);
        } else if ((peek >> 30) == 2) {
            bits_->skipBits(2);
            length += 1;
        } else if ((peek >> 29) == 7) {
            bits_->skipBits(3);
            length = int32_t(bits_->getBits(4));
        } else if ((peek >> 28) == 12) {
            bits_->skipBits(4);
            length -= 1;
        } else {
            bits_->skipBits(4);
            length += 2;
        }
        if (length < 0 || length > 15) return false;
        lengths[i] = uint32_t(length);
    }
    return table.build();
}

bool LzDecoder::readBlockHeader(bool* multimedia) {
    *multimedia = bits_->getBits(1) != 0;
    if (*multimedia) return decodeMultimedia();
    blockLeft_ = bits_->getBits(15);
    lowBitsCoded_ = bits_->getBits(1);
    if (lowBitsCoded_) {
        uint32_t w = bits_->getBits(4);
        uint32_t* lengths = lowDistTable_.lengths();
        for (uint32_t i = 0; i < kLowDistSymbols; ++i) lengths[i] = bits_->getBits(w);
        if (!lowDistTable_.build()) return false;
    }
    twoTables_ = bits_->getBits(1);
    if (twoTables_) {
        threshold_ = bits_->getBits(9);
        if (!readPreCode() || !readWithPreCode(mainTableA_) || !readWithPreCode(mainTableB_) ||
            !readByDifferences(repLengthTable_) || !readByDifferences(distSlotTable_))
            return false;
    } else if (bits_->getBits(1) == 0) {
        if (!readPreCode() || !readWithPreCode(mainTableA_) || !readWithPreCode(repLengthTable_) ||
            !readWithPreCode(distSlotTable_))
            return false;
    } else {
        if (!readByDifferences(mainTableA_) || !readByDifferences(repLengthTable_) ||
            !readByDifferences(distSlotTable_))
            return false;
    }
    return true;
}

bool LzDecoder::decodeMultimedia() {
    const uint32_t wordSamples = bits_->getBits(1);
    const uint32_t firstPredictor = bits_->getBits(3);
    const uint32_t deltaChannels = bits_->getBits(2) + 1;
    const uint32_t codedChannels = bits_->getBits(2) + 1;
    const uint32_t length = bits_->getBits(15);
    for (uint32_t j = 0; j < codedChannels; ++j) mmModels_[j].reset();
    const uint32_t coded = length / codedChannels * codedChannels;
    if (!decodeMultimediaSymbols(mmModels_, codedChannels, *bits_, *engine_, mmBuffer_, coded))
        return false;
    for (uint32_t i = coded; i < length; ++i) mmBuffer_[i] = uint8_t(bits_->getBits(8));
    if (wordSamples == 0) {
        for (auto& s : mmStates_) s.resetBytes(firstPredictor, 255);
        applyDeltaBytes(mmStates_, deltaChannels, mmBuffer_, length);
    } else {
        DeltaState& s = mmStates_[0];
        s.resetWords(firstPredictor, 255);
        for (uint32_t k = 0; k + 1 < length; k += 2) {
            uint16_t v = s.unpredictWord(uint16_t(mmBuffer_[k] | mmBuffer_[k + 1] << 8));
            mmBuffer_[k] = uint8_t(v);
            mmBuffer_[k + 1] = uint8_t(v >> 8);
        }
    }
    if (engine_->error() != kOk) return false;
    window.putBytes(mmBuffer_, length);
    produced_ += length;
    blockLeft_ = 0;
    return true;
}

void LzDecoder::decode(uint32_t hasFilterHeader, uint32_t continueWindow, uint32_t windowSize) {
    const bool continued = continueWindow != 0 && decodedBefore_;
    decodedBefore_ = true;
    bits_->startBits();
    if (!window.prepare(continued, windowSize)) return;
    class_ = &distanceClassFor(windowSize);
    for (auto& r : repDistances_) r = 0;
    lastRepLength_ = 0;
    lastRepDistance_ = 0;
    window.filters.clearForEntry();
    uint32_t lastDistance = 0;
    blockLeft_ = 0;
    produced_ = 0;
    reported_ = 0;
    const uint64_t unpacked = state_->unpackedSize;
    uint64_t step = unpacked / 100;
    if (step < 32768) step = 32768;
    if (hasFilterHeader) window.filters.readHeader(*bits_, *engine_, *state_);

    const DistanceClass& dc = *class_;
    uint32_t previous = 0;
    uint32_t selectThreshold = 0xFFFFFFFFu;
    seenFills_ = bits_->fills() - 1;  // look at the error before the first step
    BitInput& in = *bits_;
    DecodeWindow& out = window;

    // The hot state lives in locals (registers): byte stores into the window
    // could alias any member, which would force a reload after every byte.
    BitInput::WordCursor c = in.wordCursor();
    uint8_t* const win = out.bytes();
    const uint32_t size = out.size();
    const uint32_t mask = size - 1;
    uint32_t pos = out.position();
    uint64_t produced = 0;
    uint32_t blockLeft = 0;
    uint32_t rep[4] = {0, 0, 0, 0};
    uint32_t lastRepLength = 0;
    uint32_t lastRepDistance = 0;
    uint32_t lowBits = 0;
    // Each takes at most 32 of the bits a top-up made valid.
    auto bitsOf = [&](uint32_t n) -> uint32_t {
        uint32_t v = uint32_t((c.bits >> 32) >> (32 - n));  // n = 0 gives 0
        c.bits <<= n;
        c.left -= n;
        return v;
    };
    auto symbolOf = [&](const HuffmanTable& t) -> uint32_t {
        uint32_t e = t.entryFor(uint32_t(c.bits >> 32));
        c.bits <<= (e & 63);
        c.left -= HuffmanTable::lengthOf(e);
        return HuffmanTable::symbolOf(e);
    };

    // Steps that produce nothing (symbol 256 before any repeat match, empty
    // multimedia blocks) cannot go on for ever on damaged data.
    uint32_t emptySteps = 0;
    uint64_t producedBefore = ~uint64_t(0);
    while (produced < unpacked) {
        if (produced == producedBefore) {
            if (++emptySteps > kMaxEmptySteps) {
                engine_->setError(kErrDamaged);
                break;
            }
        } else {
            emptySteps = 0;
            producedBefore = produced;
        }
        if (BitInput::refillDue(c)) in.refillUnder(c);
        if (errorMayHaveChanged()) {
            if (engine_->error() != kOk) break;
            // Two fillings in a row without a byte: the data has run out,
            // whatever size the header declares.
            if (bits_->emptyFills() >= 2) {
                engine_->setError(kErrDamaged);
                break;
            }
        }
        if (produced - reported_ >= step) {
            produced_ = produced;
            report();
            if (engine_->error() != kOk) break;
        }
        if (blockLeft == 0) {
            bool multimedia = false;
            in.setCursor(c);
            out.setPosition(pos);
            produced_ = produced;
            bool ok = readBlockHeader(&multimedia);
            c = in.wordCursor();
            pos = out.position();
            produced = produced_;
            blockLeft = blockLeft_;
            if (!ok) {
                if (engine_->error() == kOk) engine_->setError(kErrDamaged);
                break;
            }
            if (multimedia) continue;
            previous = threshold_;
            selectThreshold = twoTables_ ? threshold_ : 0xFFFFFFFFu;
            lowBits = lowBitsCoded_;
        }
        {
            // Symbols back to back until one of the checks above is due: a
            // progress report, the block's end, a buffer refill, or a write
            // (where the engine's error can change).
            const uint64_t due = reported_ + step;
            const uint64_t limit = due < unpacked ? due : unpacked;
            bool wrote = false;
            do {
                --blockLeft;
                // At least 15 bits are valid here, enough for the symbol's
                // lookup, so the top-up is off the lookup's path; every step
                // leaves 15 or more.
                const HuffmanTable& table = previous > selectThreshold ? mainTableB_ : mainTableA_;
                const uint32_t e = table.entryFor(uint32_t(c.bits >> 32));
                in.top(c);
                c.bits <<= (e & 63);
                c.left -= HuffmanTable::lengthOf(e);
                const uint32_t symbol = HuffmanTable::symbolOf(e);
                previous = symbol;
                if (symbol < 256) {
                    win[pos] = uint8_t(symbol);
                    ++produced;
                    if (++pos == size) {
                        out.setPosition(pos);
                        out.wrapAtEnd();
                        pos = out.position();
                        wrote = true;
                    }
                    continue;
                }
                uint32_t length;
                uint32_t distance;
                if (symbol >= kSymbolMatch) {
                    // Symbol and length bits: at most 15 + 14 of the 33.
                    if (symbol == kSymbolLongMatch) {
                        length = kLongLengthBase + bitsOf(kLongLengthBits);
                    } else {
                        uint32_t index = symbol - kSymbolMatch;
                        length = kLengthBase[index] + bitsOf(kLengthExtra[index]) + 4;
                    }
                    in.top(c);
                    uint32_t slot = symbolOf(distSlotTable_);
                    if (slot >= dc.slots) {
                        engine_->setError(kErrDamaged);
                        goto finished;
                    }
                    uint32_t extra = dc.extra[slot];
                    in.top(c);
                    if (lowBits && extra >= 4) {
                        distance = dc.base[slot] + (bitsOf(extra - 4) << 4);
                        distance += symbolOf(lowDistTable_);
                    } else {
                        distance = dc.base[slot] + bitsOf(extra);
                    }
                    distance += 1;
                    in.top(c);
                } else if (symbol >= kSymbolLength3) {
                    uint32_t index = symbol - kSymbolLength3;
                    length = 3;
                    distance = length3Base(index) + bitsOf(length3Extra(index)) + 1;
                    in.top(c);
                } else if (symbol >= kSymbolLength2) {
                    uint32_t index = symbol - kSymbolLength2;
                    length = 2;
                    distance = kLength2Base[index] + bitsOf(kLength2Extra[index]) + 1;
                    in.top(c);
                } else if (symbol >= kSymbolRep0) {
                    distance = rep[symbol - kSymbolRep0];
                    uint32_t t = symbolOf(repLengthTable_);
                    in.top(c);
                    if (t == 24) {
                        length = kLongLengthBase + bitsOf(kLongLengthBits);
                    } else {
                        length = kLengthBase[t] + bitsOf(kLengthExtra[t]) + 2;
                        if (distance > 32767) ++length;
                    }
                    lastRepLength = length;
                    lastRepDistance = distance;
                } else if (symbol == kSymbolByteBack) {
                    win[pos] = win[(pos - lastDistance) & mask];
                    ++produced;
                    if (++pos == size) {
                        out.setPosition(pos);
                        out.wrapAtEnd();
                        pos = out.position();
                        wrote = true;
                    }
                    continue;
                } else {
                    length = lastRepLength;
                    distance = lastRepDistance;
                }
                rep[3] = rep[2];
                rep[2] = rep[1];
                rep[1] = rep[0];
                rep[0] = distance;
                if (distance - 1 < pos && length < size - pos) {
                    // Neither the source nor the target wraps: copy here.
                    copyInWindow(win + pos, distance, length);
                    pos += length;
                } else {
                    out.setPosition(pos);
                    out.copyMatch(length, distance);
                    pos = out.position();
                    wrote = true;
                }
                lastDistance = distance;
                produced += length;
                // A step that produced nothing goes back to the checks.
                if (length == 0) break;
            } while (produced < limit && blockLeft != 0 && !wrote && !BitInput::refillDue(c));
        }
    }
finished:
    in.setCursor(c);
    out.setPosition(pos);
    produced_ = produced;
    blockLeft_ = blockLeft;
    for (int i = 0; i < 4; ++i) repDistances_[i] = rep[i];
    lastRepLength_ = lastRepLength;
    lastRepDistance_ = lastRepDistance;
    if (engine_->error() != kErrDamaged) window.flush();
    report();
}

// ---------------------------------------------------------------------------
// The engine's view.

LzDecoder* createLzDecoder(const DecoderLink& link) {
    LzDecoder* decoder = new (std::nothrow) LzDecoder;
    if (!decoder) return nullptr;
    if (!decoder->init(link)) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

void decodeLz(LzDecoder* decoder, uint32_t hasFilterHeader, uint32_t continueWindow,
              uint32_t windowSize) {
    decoder->decode(hasFilterHeader, continueWindow, windowSize);
}

void destroyLzDecoder(LzDecoder* decoder) {
    delete decoder;
}

void setLzOutputCapture(LzDecoder* decoder, OutputCapture capture, void* context) {
    decoder->window.setCapture(capture, context);
}

}  // namespace zbx
