#include "decoders/lz_decoder.h"

#include <cstring>
#include <new>

#include "decoders/decoder_api.h"

namespace zbx {
namespace {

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

// What the lookups of the main, repeat-length and distance-slot tables carry
// besides the symbol (HuffmanTable payload), so that the bits after a code
// are taken without a second, dependent table load.
constexpr uint32_t kFieldShift = HuffmanTable::kPayloadShift;
// Main and repeat-length symbols: extra-bit count and the value they add to.
constexpr uint32_t kBaseShift = kFieldShift + 4;
inline uint32_t extraOf(uint32_t entry) {
    return (entry >> kFieldShift) & 15;
}
inline uint32_t baseOf(uint32_t entry) {
    return (entry >> kBaseShift) & 511;
}
// Main symbols: the next symbol is read with table B.
constexpr uint32_t kSelectsB = 1u << 30;
// Repeat-length symbol 24: its length is never one longer for far distances.
constexpr uint32_t kLongForm = 1u << 30;
// Distance slots: the extra-bit count (up to 19) and two flags.
inline uint32_t slotExtraOf(uint32_t entry) {
    return (entry >> kFieldShift) & 31;
}
constexpr uint32_t kSlotLowCoded = 1u << 29;  // its low 4 bits come from lowDistTable
constexpr uint32_t kSlotOutside = 1u << 30;   // beyond the distance class

inline uint32_t valueField(uint32_t extra, uint32_t base) {
    return extra << kFieldShift | base << kBaseShift;
}

}  // namespace

bool LzDecoder::init(const DecoderLink& link) {
    engine_ = link.engine;
    state_ = link.state;
    bits_ = link.bits;
    window.link(engine_, state_);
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

// The per-block payloads: the main tables' depends on the threshold, the
// distance slots' on the class and on whether low bits are coded.
[[gnu::cold]] void LzDecoder::preparePayloads() {
    for (uint32_t sym = 0; sym < kMainSymbols; ++sym) {
        uint32_t v = 0;
        if (sym >= kSymbolLongMatch) {
            v = valueField(kLongLengthBits, kLongLengthBase);
        } else if (sym >= kSymbolMatch) {
            const uint32_t i = sym - kSymbolMatch;
            v = valueField(kLengthExtra[i], kLengthBase[i] + 4u);
        } else if (sym >= kSymbolLength3) {
            v = valueField(length3Extra(sym - kSymbolLength3), 0);
        } else if (sym >= kSymbolLength2) {
            const uint32_t i = sym - kSymbolLength2;
            v = valueField(kLength2Extra[i], kLength2Base[i]);
        }
        if (twoTables_ && sym > threshold_) v |= kSelectsB;
        mainPayload_[sym] = v;
    }
    for (uint32_t t = 0; t < kRepLengthSymbols; ++t) {
        repLengthPayload_[t] = t == 24 ? valueField(kLongLengthBits, kLongLengthBase) | kLongForm
                                       : valueField(kLengthExtra[t], kLengthBase[t] + 2u);
    }
    for (uint32_t slot = 0; slot < kDistSlotSymbols; ++slot) {
        const uint32_t extra = class_->extra[slot];
        uint32_t v = extra << kFieldShift;
        if (lowBitsCoded_ && extra >= 4) v |= kSlotLowCoded;
        if (slot >= class_->slots) v |= kSlotOutside;
        distSlotPayload_[slot] = v;
    }
}

bool LzDecoder::readPreCode() {
    uint32_t* lengths = preCodeTable_.lengths();
    for (uint32_t i = 0; i < kPreCodeSymbols; ++i) lengths[i] = bits_->getBits(4);
    return preCodeTable_.build();
}

bool LzDecoder::readWithPreCode(HuffmanTable& table, const uint32_t* payload) {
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
    return table.build(payload);
}

bool LzDecoder::readByDifferences(HuffmanTable& table, const uint32_t* payload) {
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
    return table.build(payload);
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
    bool byDifferences = false;
    if (twoTables_)
        threshold_ = bits_->getBits(9);
    else
        byDifferences = bits_->getBits(1) != 0;
    preparePayloads();
    const uint32_t* mains = mainPayload_;
    const uint32_t* reps = repLengthPayload_;
    const uint32_t* slots = distSlotPayload_;
    if (twoTables_) {
        if (!readPreCode() || !readWithPreCode(mainTableA_, mains) ||
            !readWithPreCode(mainTableB_, mains) || !readByDifferences(repLengthTable_, reps) ||
            !readByDifferences(distSlotTable_, slots))
            return false;
    } else if (!byDifferences) {
        if (!readPreCode() || !readWithPreCode(mainTableA_, mains) ||
            !readWithPreCode(repLengthTable_, reps) || !readWithPreCode(distSlotTable_, slots))
            return false;
    } else {
        if (!readByDifferences(mainTableA_, mains) || !readByDifferences(repLengthTable_, reps) ||
            !readByDifferences(distSlotTable_, slots))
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
    if (!decodeMultimediaSymbols(mmModels_, codedChannels, *bits_, *engine_, mmBuffer_, coded)) {
        if (state_->failure == kFailureNone) state_->failure = kFailureMultimediaBlock;
        return false;
    }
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

// The hot state of an entry. It lives in a local (registers once the steps
// below are inlined): byte stores into the window could alias any member,
// which would force a reload after every byte.
struct LzDecoder::Run {
    BitInput::WordCursor c;
    const uint8_t* words;  // the bit input's buffer
    uint8_t* win;
    uint32_t size;
    uint32_t pos;
    uint64_t produced;
    uint32_t blockLeft;
    uint32_t rep[4];
    uint32_t lastRepLength;
    uint32_t lastRepDistance;
    uint32_t lastDistance;
    uint32_t lowBits;
    uint32_t selected;   // the last main entry (kSelectsB: table B is next)
    uint32_t threshold;  // of the block; all ones without two tables
    uint32_t fastStart;  // the write position where the fast loop's count starts
    // Each takes at most 32 of the bits a top-up made valid.
    uint32_t bitsOf(uint32_t n) {
        uint32_t v = uint32_t((c.bits >> 32) >> (32 - n));  // n = 0 gives 0
        c.bits <<= n;
        c.left -= n;
        return v;
    }
    uint32_t symbolOf(const HuffmanTable& t) {
        uint32_t e = t.entryFor(uint32_t(c.bits >> 32));
        c.bits <<= (e & 63);
        c.left -= HuffmanTable::lengthOf(e);
        return HuffmanTable::symbolOf(e);
    }
};

bool LzDecoder::startEntry(uint32_t hasFilterHeader, uint32_t continueWindow, uint32_t windowSize) {
    const bool continued = continueWindow != 0 && decodedBefore_;
    decodedBefore_ = true;
    bits_->startBits();
    if (!window.prepare(continued, windowSize)) return false;
    class_ = &distanceClassFor(windowSize);
    for (auto& r : repDistances_) r = 0;
    lastRepLength_ = 0;
    lastRepDistance_ = 0;
    window.filters.clearForEntry();
    blockLeft_ = 0;
    produced_ = 0;
    reported_ = 0;
    if (hasFilterHeader) window.filters.readHeader(*bits_, *engine_, *state_);
    seenFills_ = bits_->fills() - 1;  // look at the error before the first step
    return true;
}

// The checks between runs of symbols: the buffer refill, the engine's
// error, running out of input and the progress report.
LzDecoder::Step LzDecoder::checkBetweenSteps(Run& r, uint64_t step) {
    if (BitInput::refillDue(r.c)) bits_->refillUnder(r.c);
    if (errorMayHaveChanged()) {
        if (engine_->error() != kOk) return Step::kStop;
        if (inputRanOut(*bits_, *state_)) {
            engine_->setError(kErrDamaged);
            return Step::kStop;
        }
    }
    if (r.produced - reported_ >= step) {
        produced_ = r.produced;
        report();
        if (engine_->error() != kOk) return Step::kStop;
    }
    return Step::kGoOn;
}

// Reads the next block header (a multimedia block is decoded whole).
LzDecoder::Step LzDecoder::startBlock(Run& r) {
    bool multimedia = false;
    bits_->setCursor(r.c);
    window.setPosition(r.pos);
    produced_ = r.produced;
    bool ok = readBlockHeader(&multimedia);
    r.c = bits_->wordCursor();
    r.pos = window.position();
    r.produced = produced_;
    r.blockLeft = blockLeft_;
    if (!ok) {
        if (engine_->error() == kOk) failDamaged(*engine_, *state_, kFailureCodeLengths);
        return Step::kStop;
    }
    if (multimedia) return Step::kBlockDone;
    r.selected = 0;  // the block's first symbol is read with table A
    r.threshold = twoTables_ ? threshold_ : 0xFFFFFFFFu;
    r.lowBits = lowBitsCoded_;
    return Step::kGoOn;
}

// A match of 2 or 3 bytes whose source does not wrap, in the fast stretch:
// its length is known from the symbol, so the copy needs no length tests.
// Byte by byte, which is right for the overlapping distances 1 and 2.
template <uint32_t kLength>
[[gnu::always_inline]] inline bool LzDecoder::copiedShort(Run& r, uint32_t distance) {
    if (distance - 1 >= r.pos) return false;
    uint8_t* to = r.win + r.pos;
    const uint8_t* from = to - distance;
    to[0] = from[0];
    to[1] = from[1];
    if (kLength == 3) to[2] = from[2];
    r.pos += kLength;
    r.rep[3] = r.rep[2];
    r.rep[2] = r.rep[1];
    r.rep[1] = r.rep[0];
    r.rep[0] = distance;
    r.lastDistance = distance;
    return true;
}

// One symbol and what it makes. kFast: the caller has made sure that the
// window has room for the longest match before its end and counts the
// bytes made itself (from the write position).
template <bool kTwoTables, bool kFast>
[[gnu::always_inline]] inline LzDecoder::Symbol LzDecoder::decodeSymbol(Run& r) {
    --r.blockLeft;
    // At least 15 bits are valid here, enough for the symbol's lookup, so
    // the top-up is off the lookup's path; every step leaves 15 or more.
    const HuffmanTable& table = kTwoTables && (r.selected & kSelectsB) ? mainTableB_ : mainTableA_;
    const uint32_t e = table.entryFor(uint32_t(r.c.bits >> 32));
    BitInput::top(r.c, r.words);
    r.c.bits <<= (e & 63);
    r.c.left -= HuffmanTable::lengthOf(e);
    if (kTwoTables) r.selected = e;
    // Symbols below 256 (literals) have bit 8 of the symbol clear.
    if (!(e & (256u << 8))) {
        r.win[r.pos] = uint8_t(e >> 8);
        return putDone<kFast>(r);
    }
    const uint32_t symbol = HuffmanTable::symbolOf(e);
    uint32_t length;
    uint32_t distance;
    if (symbol >= kSymbolMatch) {
        // Symbol and length bits: at most 15 + 14 of the 33.
        length = baseOf(e) + r.bitsOf(extraOf(e));
        BitInput::top(r.c, r.words);
        const uint32_t s = distSlotTable_.entryFor(uint32_t(r.c.bits >> 32));
        r.c.bits <<= (s & 63);
        r.c.left -= HuffmanTable::lengthOf(s);
        if (s & kSlotOutside) {
            failDamaged(*engine_, *state_, kFailureDistanceSlot);
            return Symbol::kDamaged;
        }
        const uint32_t base = class_->base[HuffmanTable::symbolOf(s)];
        BitInput::top(r.c, r.words);
        if (s & kSlotLowCoded) {
            distance = base + (r.bitsOf(slotExtraOf(s) - 4) << 4);
            distance += r.symbolOf(lowDistTable_);
        } else {
            distance = base + r.bitsOf(slotExtraOf(s));
        }
        distance += 1;
        BitInput::top(r.c, r.words);
    } else if (symbol >= kSymbolLength3) {
        length = 3;
        distance = length3Base(symbol - kSymbolLength3) + r.bitsOf(extraOf(e)) + 1;
        BitInput::top(r.c, r.words);
        if (kFast && copiedShort<3>(r, distance)) return Symbol::kNext;
    } else if (symbol >= kSymbolLength2) {
        length = 2;
        distance = baseOf(e) + r.bitsOf(extraOf(e)) + 1;
        BitInput::top(r.c, r.words);
        if (kFast && copiedShort<2>(r, distance)) return Symbol::kNext;
    } else if (symbol >= kSymbolRep0) {
        distance = r.rep[symbol - kSymbolRep0];
        const uint32_t t = repLengthTable_.entryFor(uint32_t(r.c.bits >> 32));
        r.c.bits <<= (t & 63);
        r.c.left -= HuffmanTable::lengthOf(t);
        BitInput::top(r.c, r.words);
        length = baseOf(t) + r.bitsOf(extraOf(t));
        if (distance > 32767 && !(t & kLongForm)) ++length;
        r.lastRepLength = length;
        r.lastRepDistance = distance;
    } else if (symbol == kSymbolByteBack) {
        r.win[r.pos] = r.win[(r.pos - r.lastDistance) & (r.size - 1)];
        return putDone<kFast>(r);
    } else {
        length = r.lastRepLength;
        distance = r.lastRepDistance;
    }
    r.rep[3] = r.rep[2];
    r.rep[2] = r.rep[1];
    r.rep[1] = r.rep[0];
    r.rep[0] = distance;
    r.lastDistance = distance;
    if (!kFast) r.produced += length;
    const bool targetFits = kFast || length < r.size - r.pos;
    if (distance - 1 < r.pos && targetFits) {
        // Neither the source nor the target wraps: copy here.
        copyInWindow(r.win + r.pos, distance, length);
        r.pos += length;
        // A step that produced nothing goes back to the checks.
        return length != 0 ? Symbol::kNext : Symbol::kChecks;
    }
    const uint32_t from = (r.pos - distance) & (r.size - 1);
    if (targetFits && length != 0 && from + length <= r.size &&
        (from >= r.pos + length || from + length <= r.pos)) {
        // The source is history at the window end (the window has wrapped)
        // and lies apart from the target: one plain copy.
        std::memcpy(r.win + r.pos, r.win + from, length);
        r.pos += length;
        return Symbol::kNext;
    }
    if (kFast) r.produced += r.pos - r.fastStart;
    window.setPosition(r.pos);
    window.copyMatch(length, distance);
    r.pos = window.position();
    if (kFast) {
        // Count what the fast loop made so far and this match, from here on
        // it counts again.
        r.produced += length;
        r.fastStart = r.pos;
    }
    return Symbol::kChecks;
}

// A byte was put at the write position.
template <bool kFast>
[[gnu::always_inline]] inline LzDecoder::Symbol LzDecoder::putDone(Run& r) {
    if (kFast) {
        ++r.pos;
        return Symbol::kNext;
    }
    ++r.produced;
    if (++r.pos != r.size) return Symbol::kNext;
    window.setPosition(r.pos);
    window.wrapAtEnd();
    r.pos = window.position();
    return Symbol::kChecks;
}

// Symbols back to back until one of the checks is due: a progress report
// (`limit`), the block's end, a buffer refill, or a write (where the
// engine's error can change). The first symbol is decoded unasked: a block
// count of 0 is decremented before it is tested, so that block never ends.
template <bool kTwoTables>
LzDecoder::Step LzDecoder::decodeSymbols(Run& run, uint64_t limit) {
    // A copy whose address stays here, so that it can live in registers.
    Run r = run;
    struct Back {
        Run& to;
        const Run& from;
        ~Back() { to = from; }
    } back{run, r};
    auto goOn = [&] { return r.produced < limit && r.blockLeft != 0 && !BitInput::refillDue(r.c); };
    // While the longest match fits before the window end, no step wraps and
    // the bytes made are the write position moved.
    constexpr uint32_t kRoom = kMaxMatchLength + 1;
    if (r.size > kRoom && r.pos < r.size - kRoom) {
        const uint64_t wanted = limit - r.produced;
        const uint32_t end =
            wanted < r.size - kRoom - r.pos ? r.pos + uint32_t(wanted) : r.size - kRoom;
        r.fastStart = r.pos;
        Symbol s;
        do {
            s = decodeSymbol<kTwoTables, true>(r);
            // The next word to load before the refill point: the refill is not due.
        } while (s == Symbol::kNext && r.pos < end && r.blockLeft != 0 &&
                 r.c.word < BitInput::kRefillWord);
        r.produced += r.pos - r.fastStart;
        if (s == Symbol::kDamaged) return Step::kStop;
        if (s == Symbol::kChecks || !goOn()) return Step::kGoOn;
    }
    // The careful tail, near the window end.
    Symbol s;
    do {
        s = decodeSymbol<kTwoTables, false>(r);
    } while (s == Symbol::kNext && goOn());
    return s == Symbol::kDamaged ? Step::kStop : Step::kGoOn;
}

void LzDecoder::finishEntry(Run& r) {
    bits_->setCursor(r.c);
    window.setPosition(r.pos);
    produced_ = r.produced;
    blockLeft_ = r.blockLeft;
    for (int i = 0; i < 4; ++i) repDistances_[i] = r.rep[i];
    lastRepLength_ = r.lastRepLength;
    lastRepDistance_ = r.lastRepDistance;
    if (engine_->error() != kErrDamaged) window.flush();
    report();
}

void LzDecoder::decode(uint32_t hasFilterHeader, uint32_t continueWindow, uint32_t windowSize) {
    if (!startEntry(hasFilterHeader, continueWindow, windowSize)) return;
    const uint64_t unpacked = state_->unpackedSize;
    const uint64_t step = unpacked / 100 < 32768 ? 32768 : unpacked / 100;
    Run r{};
    r.c = bits_->wordCursor();
    r.words = bits_->words();
    r.win = window.bytes();
    r.size = window.size();
    r.pos = window.position();
    r.threshold = 0xFFFFFFFFu;

    // Steps that produce nothing (symbol 256 before any repeat match, empty
    // multimedia blocks) cannot go on for ever on damaged data.
    uint32_t emptySteps = 0;
    uint64_t producedBefore = ~uint64_t(0);
    while (r.produced < unpacked) {
        if (r.produced == producedBefore) {
            if (++emptySteps > kMostEmptySteps) {
                failDamaged(*engine_, *state_, kFailureEmptySteps);
                break;
            }
        } else {
            emptySteps = 0;
            producedBefore = r.produced;
        }
        if (checkBetweenSteps(r, step) == Step::kStop) break;
        if (r.blockLeft == 0) {
            const Step s = startBlock(r);
            if (s == Step::kStop) break;
            if (s == Step::kBlockDone) continue;
        }
        const uint64_t due = reported_ + step;
        const uint64_t limit = due < unpacked ? due : unpacked;
        const Step s = r.threshold == 0xFFFFFFFFu ? decodeSymbols<false>(r, limit)
                                                  : decodeSymbols<true>(r, limit);
        if (s == Step::kStop) break;
    }
    finishEntry(r);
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
