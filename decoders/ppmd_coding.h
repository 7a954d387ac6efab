// The PPMd var.I symbol step over a range coder: decoding (any
// RangeDecoderT) and encoding (any RangeEncoderT). Header only, so the coder's
// bottom bound and byte source are compile-time choices of the caller.
#pragma once

#include <cstdint>

#include "decoders/ppmd_model.h"

namespace zbx {

namespace ppmd_detail {

inline uint32_t binaryMean(uint32_t prob) {
    return (prob + (1u << (PpmdModel::kPeriodBits - 2))) >> PpmdModel::kPeriodBits;
}
inline uint16_t binaryHit(uint32_t prob) {
    return static_cast<uint16_t>(prob + (1u << PpmdModel::kIntervalBits) - binaryMean(prob));
}
inline uint16_t binaryMiss(uint32_t prob) {
    return static_cast<uint16_t>(prob - binaryMean(prob));
}

}  // namespace ppmd_detail

// A count compared without its division: floor(offset / r) is at least v
// exactly when offset >= v * r (products taken in 64 bits).
struct PpmdScaledCount {
    uint32_t offset;
    uint32_t r;
    bool below(uint32_t v) const { return offset < uint64_t(v) * r; }
};

// The binary-context count of the model: the range is split into 2^14
// parts directly (a shift, not a division by a total). Whether it is below
// the context's probability needs no division either.
template <class Decoder>
inline bool ppmdBinaryBelow(Decoder& rc, uint32_t prob) {
    rc.setRange(rc.range() >> PpmdModel::kBinTotalBits);
    return PpmdScaledCount{rc.offset(), rc.range()}.below(prob);
}

// Decodes one symbol. Returns 0..255, or -1 when the escape passed the
// order-0 context (every symbol excluded: corrupt data).
template <class Decoder>
int ppmdDecodeSymbol(PpmdModel& m, Decoder& rc) {
    using namespace ppmd_detail;
    PpmdContext* mc = m.minContext_;
    // An escape and the model update both go to the suffix next: start
    // loading it while the coder divides.
    m.prefetchContext(mc->suffix);
    if (mc->numStats != 0) {
        PpmdSymbolState* s = m.states(mc);
        uint32_t total = mc->summFreq;
        uint32_t count = rc.count(total);
        uint32_t high = s->freq;
        if (count < high) {
            m.prefetchSuccessor(s);
            rc.consume(0, high);
            m.foundState_ = s;
            uint8_t symbol = s->symbol;
            m.updateFirst();
            return symbol;
        }
        m.prevSuccess_ = 0;
        uint32_t i = mc->numStats;
        do {
            if ((high += (++s)->freq) > count) {
                m.prefetchSuccessor(s);
                rc.consume(high - s->freq, s->freq);
                m.foundState_ = s;
                uint8_t symbol = s->symbol;
                m.updateOther();
                return symbol;
            }
        } while (--i);
        // A count past the total is taken as an escape as well: the model
        // stays consistent and the CRC reports the damage.
        rc.consume(high, total - high);
        m.prefetchSuffixStates(mc);
        m.beginMasking();
        PpmdSymbolState* first = m.states(mc);
        for (uint32_t k = 0; k <= mc->numStats; ++k) m.mask(first[k].symbol);
    } else {
        uint16_t* prob = m.binSumm();
        PpmdSymbolState* s = PpmdModel::oneState(mc);
        if (ppmdBinaryBelow(rc, *prob)) {
            m.prefetchSuccessor(s);
            rc.consume(0, *prob);
            *prob = binaryHit(*prob);
            m.foundState_ = s;
            uint8_t symbol = s->symbol;
            m.updateBinary();
            return symbol;
        }
        rc.consume(*prob, PpmdModel::kBinScale - *prob);
        m.prefetchSuffixStates(mc);
        *prob = binaryMiss(*prob);
        m.initEsc_ = PpmdModel::kExpEscape[*prob >> 10];
        m.beginMasking();
        m.mask(s->symbol);
        m.prevSuccess_ = 0;
    }

    for (;;) {
        uint32_t numMasked = m.minContext_->numStats;
        do {
            ++m.orderFall_;
            if (!m.minContext_->suffix) return -1;
            m.minContext_ = m.ctx(m.minContext_->suffix);
        } while (m.minContext_->numStats == numMasked);
        mc = m.minContext_;

        PpmdSymbolState* candidates[256];
        uint32_t wanted = mc->numStats - numMasked;
        uint32_t found = 0;
        uint32_t high = 0;
        PpmdSymbolState* s = m.states(mc);
        // Branch-free: whether a state is masked is hard to predict. The
        // state count bounds the walk even if the counts ever disagreed.
        uint32_t left = mc->numStats + 1u;
        do {
            uint32_t open = !m.masked(s->symbol);
            candidates[found] = s;
            found += open;
            high += s->freq & (0u - open);
            ++s;
        } while (found != wanted && --left != 0);

        uint32_t escFreq;
        PpmdSee* see = m.makeEscFreq(numMasked, &escFreq);
        uint32_t total = escFreq + high;
        uint32_t count = rc.count(total);
        if (count < high) {
            uint32_t cum = 0;
            PpmdSymbolState** p = candidates;
            while (cum + (*p)->freq <= count) cum += (*p++)->freq;
            s = *p;
            m.prefetchSuccessor(s);
            rc.consume(cum, s->freq);
            PpmdModel::seeUpdate(see);
            m.foundState_ = s;
            uint8_t symbol = s->symbol;
            m.updateAfterEscape();
            return symbol;
        }
        rc.consume(high, total - high);
        see->summ = static_cast<uint16_t>(see->summ + total);
        for (uint32_t k = 0; k < found; ++k) m.mask(candidates[k]->symbol);
    }
}

// Encodes one symbol; -1 codes the end marker of the published stream
// (an escape through every context), which this format does not use.
template <class Encoder>
void ppmdEncodeSymbol(PpmdModel& m, Encoder& rc, int symbol) {
    using namespace ppmd_detail;
    PpmdContext* mc = m.minContext_;
    if (mc->numStats != 0) {
        PpmdSymbolState* s = m.states(mc);
        uint32_t total = mc->summFreq;
        if (s->symbol == symbol) {
            rc.encode(0, s->freq, total);
            m.foundState_ = s;
            m.updateFirst();
            return;
        }
        m.prevSuccess_ = 0;
        uint32_t sum = s->freq;
        uint32_t i = mc->numStats;
        do {
            if ((++s)->symbol == symbol) {
                rc.encode(sum, s->freq, total);
                m.foundState_ = s;
                m.updateOther();
                return;
            }
            sum += s->freq;
        } while (--i);
        rc.encode(sum, total - sum, total);
        m.beginMasking();
        PpmdSymbolState* first = m.states(mc);
        for (uint32_t k = 0; k <= mc->numStats; ++k) m.mask(first[k].symbol);
    } else {
        uint16_t* prob = m.binSumm();
        PpmdSymbolState* s = PpmdModel::oneState(mc);
        if (s->symbol == symbol) {
            rc.encode(0, *prob, PpmdModel::kBinScale);
            *prob = binaryHit(*prob);
            m.foundState_ = s;
            m.updateBinary();
            return;
        }
        rc.encode(*prob, PpmdModel::kBinScale - *prob, PpmdModel::kBinScale);
        *prob = binaryMiss(*prob);
        m.initEsc_ = PpmdModel::kExpEscape[*prob >> 10];
        m.beginMasking();
        m.mask(s->symbol);
        m.prevSuccess_ = 0;
    }

    for (;;) {
        uint32_t numMasked = m.minContext_->numStats;
        do {
            ++m.orderFall_;
            if (!m.minContext_->suffix) return;  // only the end marker gets here
            m.minContext_ = m.ctx(m.minContext_->suffix);
        } while (m.minContext_->numStats == numMasked);
        mc = m.minContext_;

        uint32_t escFreq;
        PpmdSee* see = m.makeEscFreq(numMasked, &escFreq);
        PpmdSymbolState* s = m.states(mc);
        PpmdSymbolState* hit = nullptr;
        uint32_t low = 0;
        uint32_t sum = 0;
        for (uint32_t k = 0; k <= mc->numStats; ++k, ++s) {
            if (m.masked(s->symbol)) continue;
            if (s->symbol == symbol) {
                hit = s;
                low = sum;
            }
            sum += s->freq;
        }
        if (hit) {
            rc.encode(low, hit->freq, sum + escFreq);
            PpmdModel::seeUpdate(see);
            m.foundState_ = hit;
            m.updateAfterEscape();
            return;
        }
        rc.encode(sum, escFreq, sum + escFreq);
        see->summ = static_cast<uint16_t>(see->summ + sum + escFreq);
        s = m.states(mc);
        for (uint32_t k = 0; k <= mc->numStats; ++k) m.mask(s[k].symbol);
    }
}

}  // namespace zbx
