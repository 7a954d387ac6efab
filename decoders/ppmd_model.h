// PPMd variant I (revision 1) context model with the restart restoration
// method. Shared by the method-6 decoder and the compressor: the symbol coding
// steps that need a range coder live in ppmd_coding.h.
//
// Everything lives in one arena of exactly the configured size. Units hold
// 32-bit offsets into the arena (never raw pointers), so the layout is the same
// on 32-bit and 64-bit hosts; offset 0 means "none".
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbx {

struct PpmdSymbolState {
    uint8_t symbol;
    uint8_t freq;
    uint16_t successorLow;   // successor offset split in two halves: the state
    uint16_t successorHigh;  // must stay 6 bytes so two fit one 12-byte unit
};
static_assert(sizeof(PpmdSymbolState) == 6);

// One 12-byte unit. A context with one symbol keeps that symbol's state in
// place of summFreq and stats.
struct PpmdContext {
    uint8_t numStats;  // symbols - 1
    uint8_t flags;
    uint16_t summFreq;
    uint32_t stats;
    uint32_t suffix;
};
static_assert(sizeof(PpmdContext) == 12);

struct PpmdSee {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;
};

class PpmdModel {
  public:
    static constexpr uint32_t kUnitSize = 12;
    static constexpr uint32_t kIndexCount = 38;
    static constexpr uint32_t kMaxFreq = 124;
    static constexpr uint32_t kIntervalBits = 7;
    static constexpr uint32_t kPeriodBits = 7;
    static constexpr uint32_t kBinTotalBits = 14;
    static constexpr uint32_t kBinScale = 1u << kBinTotalBits;
    static constexpr uint32_t kMaxOrder = 255;

    PpmdModel();
    ~PpmdModel();
    PpmdModel(const PpmdModel&) = delete;
    PpmdModel& operator=(const PpmdModel&) = delete;

    // Takes exactly `bytes` of model memory, reusing the arena when the size
    // is unchanged. False when memory is short (the old arena is gone then).
    bool allocate(uint32_t bytes);
    void release();
    uint32_t size() const { return size_; }
    bool hasArena() const { return base_ != nullptr; }

    // Fresh start: discards all statistics.
    void start(uint32_t maxOrder);
    // Solid-mode start of an existing model (the published order 0/1 start).
    void restartSolid();

    uint32_t maxOrder() const { return maxOrder_; }
    // Fresh starts plus restarts because the memory ran out.
    uint32_t restarts() const { return restarts_; }
    const uint8_t* arena() const { return base_; }

    // ---- state used by the coding steps -------------------------------
    PpmdContext* ctx(uint32_t ref) const { return reinterpret_cast<PpmdContext*>(base_ + ref); }
    PpmdSymbolState* states(const PpmdContext* c) const {
        return reinterpret_cast<PpmdSymbolState*>(base_ + c->stats);
    }
    static PpmdSymbolState* oneState(PpmdContext* c) {
        return reinterpret_cast<PpmdSymbolState*>(&c->summFreq);
    }
    uint16_t* binSumm() {
        PpmdSymbolState* s = oneState(minContext_);
        return &binSumm_[ns2Indx_[s->freq - 1]][ns2BsIndx_[ctx(minContext_->suffix)->numStats] +
                                                prevSuccess_ + minContext_->flags +
                                                ((runLength_ >> 26) & 0x20)];
    }
    PpmdSee* makeEscFreq(uint32_t numMasked, uint32_t* escFreq);
    // Starts loading the context a state leads to while the coder works.
    void prefetchSuccessor(const PpmdSymbolState* s) const {
        __builtin_prefetch(base_ + successor(s));
    }

    void prefetchContext(uint32_t ref) const { __builtin_prefetch(base_ + ref); }
    // After an escape the suffix's states are searched next.
    void prefetchSuffixStates(const PpmdContext* c) const {
        const PpmdContext* suffix = ctx(c->suffix);
        if (c->suffix && suffix->numStats) __builtin_prefetch(base_ + suffix->stats);
    }

    // Model updates after a coded symbol (foundState_ set by the caller).
    // The first three are inline: most symbols only step to a successor.
    void updateFirst() {  // first symbol of a multi-symbol context
        prevSuccess_ = 2u * foundState_->freq >= minContext_->summFreq;
        runLength_ += static_cast<int32_t>(prevSuccess_);
        minContext_->summFreq = static_cast<uint16_t>(minContext_->summFreq + 4);
        foundState_->freq = static_cast<uint8_t>(foundState_->freq + 4);
        if (foundState_->freq > kMaxFreq) rescale();
        nextContext();
    }
    void updateOther() {  // a later symbol of a multi-symbol context
        PpmdSymbolState* s = foundState_;
        s->freq = static_cast<uint8_t>(s->freq + 4);
        minContext_->summFreq = static_cast<uint16_t>(minContext_->summFreq + 4);
        if (s[0].freq > s[-1].freq) {
            PpmdSymbolState tmp = s[0];
            s[0] = s[-1];
            s[-1] = tmp;
            foundState_ = --s;
            if (s->freq > kMaxFreq) rescale();
        }
        nextContext();
    }
    void updateBinary() {  // the symbol of a binary context
        foundState_->freq = static_cast<uint8_t>(foundState_->freq + (foundState_->freq < 196));
        prevSuccess_ = 1;
        ++runLength_;
        nextContext();
    }
    void updateAfterEscape();  // a symbol found in a suffix context

    static void seeUpdate(PpmdSee* see) {
        if (see->shift < kPeriodBits && --see->count == 0) {
            see->summ = static_cast<uint16_t>(see->summ * 2);
            see->count = static_cast<uint8_t>(3 << see->shift++);
        }
    }

    // Masks of symbols already excluded while coding the current symbol:
    // a symbol is masked when its mark equals the escape counter.
    void beginMasking() {
        if (++escCount_ == 0) clearMasks();
    }
    void mask(uint8_t symbol) { charMask_[symbol] = escCount_; }
    bool masked(uint8_t symbol) const { return charMask_[symbol] == escCount_; }

    PpmdContext* minContext_ = nullptr;
    PpmdContext* maxContext_ = nullptr;
    PpmdSymbolState* foundState_ = nullptr;
    uint32_t orderFall_ = 0;
    uint32_t initEsc_ = 0;
    uint32_t prevSuccess_ = 0;
    int32_t runLength_ = 0;
    uint8_t escCount_ = 0;

    static const uint8_t kExpEscape[16];

  private:
    void clearMasks();
    void restartModel();
    uint32_t ref(const void* p) const {
        return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - base_);
    }
    static uint32_t successor(const PpmdSymbolState* s) {
        return s->successorLow | (uint32_t(s->successorHigh) << 16);
    }
    static void setSuccessor(PpmdSymbolState* s, uint32_t v) {
        s->successorLow = static_cast<uint16_t>(v);
        s->successorHigh = static_cast<uint16_t>(v >> 16);
    }
    PpmdContext* suffixOf(const PpmdContext* c) const { return ctx(c->suffix); }

    // Sub-allocator.
    uint32_t unitsOf(uint32_t index) const { return indx2Units_[index]; }
    uint32_t indexOf(uint32_t units) const { return units2Indx_[units - 1]; }
    void insertNode(void* node, uint32_t index);
    void* removeNode(uint32_t index);
    void splitBlock(void* block, uint32_t oldIndex, uint32_t newIndex);
    void glueFreeBlocks();
    void* allocUnitsRare(uint32_t index);
    void* allocUnits(uint32_t index);
    void* shrinkUnits(void* oldBlock, uint32_t oldUnits, uint32_t newUnits);
    PpmdContext* allocContext();

    // Model growth.
    void nextContext() {
        uint8_t* next = base_ + successor(foundState_);
        if (orderFall_ == 0 && next >= unitsStart_) {
            PpmdContext* c = reinterpret_cast<PpmdContext*>(next);
            minContext_ = maxContext_ = c;
            // Without a branch on the state count: a context of one state
            // keeps that state's successor in place of stats, the context
            // most likely next after it.
            __builtin_prefetch(base_ + c->stats);
        } else {
            updateModel();
            minContext_ = maxContext_;
        }
    }
    void rescale();
    void updateModel();
    PpmdContext* createSuccessors(bool skip, PpmdSymbolState* s1, PpmdContext* c);
    PpmdContext* reduceOrder(PpmdSymbolState* s1, PpmdContext* c);

    uint8_t* base_ = nullptr;  // arena start; offsets count from here
    uint8_t* raw_ = nullptr;   // what malloc returned
    uint32_t size_ = 0;
    uint32_t alignOffset_ = 0;
    uint8_t* text_ = nullptr;
    uint8_t* unitsStart_ = nullptr;
    uint8_t* loUnit_ = nullptr;
    uint8_t* hiUnit_ = nullptr;
    uint32_t glueCount_ = 0;
    uint32_t freeList_[kIndexCount] = {};
    uint32_t maxOrder_ = 0;
    int32_t initRunLength_ = 0;
    uint32_t restarts_ = 0;

    uint8_t indx2Units_[kIndexCount];
    uint8_t units2Indx_[128];
    uint8_t ns2Indx_[260];
    uint8_t ns2BsIndx_[256];
    uint8_t charMask_[256];
    uint16_t binSumm_[25][64];
    PpmdSee see_[24][32];
    PpmdSee dummySee_;
};

}  // namespace zbx
