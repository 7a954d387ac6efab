/*
 * Keeps the adaptive statistics that the symbol coders read, in one block of memory. The text of
 * recent symbols grows up from the bottom, while contexts and their state arrays fill 12-byte
 * units above it, linked by 32-bit offsets. allocate comes first, then start; after that the coder
 * sets foundState_ for each symbol and updateModel extends the contexts. When memory runs out the
 * model restarts from its order-0 context. Given the same size, order and symbols, encoder and
 * decoder do so at the same point.
 */
#include "decoders/ppmd_model.h"

#include <cstdlib>
#include <cstring>

namespace zbx {

namespace {

constexpr uint32_t kEmptyNode = 0xFFFFFFFFu;
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};

// A free block of the sub-allocator, written over the block's first unit.
struct FreeNode {
    // kEmptyNode here marks the block as free, which lets glueFreeBlocks recognise a free
    // neighbour by looking just past a block.
    uint32_t stamp;
    uint32_t next;
    uint32_t units;
};
static_assert(sizeof(FreeNode) == PpmdModel::kUnitSize);

void copyUnits(void* dest, const void* src, uint32_t units) {
    std::memmove(dest, src, size_t(units) * PpmdModel::kUnitSize);
}

}  // namespace

// Indexed by the top 4 bits of the 14-bit binary probability after a miss. The coder keeps the
// entry in initEsc_, and updateModel adds it to summFreq when a one-symbol context grows.
const uint8_t PpmdModel::kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Block sizes are 1, 2, 3, 4, then 6, 8, 10, 12, then 15, 18, 21, 24, then every fourth count.
// units2Indx_ maps a unit count less one to the smallest size that holds it, so 5 units get index
// 4, a block of 6.
PpmdModel::PpmdModel() {
    uint32_t k = 0;
    for (uint32_t i = 0; i < kIndexCount; ++i) {
        uint32_t step = i >= 12 ? 4 : (i >> 2) + 1;
        while (step--) units2Indx_[k++] = static_cast<uint8_t>(i);
        indx2Units_[i] = static_cast<uint8_t>(k);
    }
    ns2BsIndx_[0] = 0;
    ns2BsIndx_[1] = 2;
    std::memset(ns2BsIndx_ + 2, 4, 9);
    std::memset(ns2BsIndx_ + 11, 6, 256 - 11);
    uint32_t i = 0;
    for (; i < 5; ++i) ns2Indx_[i] = static_cast<uint8_t>(i);
    for (uint32_t value = 5, left = 1; i < 260; ++i) {
        ns2Indx_[i] = static_cast<uint8_t>(value);
        if (--left == 0) left = ++value - 4;
    }
    std::memset(charMask_, 0, sizeof(charMask_));
    // Never updated: its shift is past the period, and its escape estimate
    // is fixed at 1.
    dummySee_.summ = 0xAF8F;
    dummySee_.shift = 0xAC;
    dummySee_.count = 0x84;
}

PpmdModel::~PpmdModel() {
    release();
}

bool PpmdModel::allocate(uint32_t bytes) {
    if (raw_ && size_ == bytes) return true;
    release();
    // The text area starts a few bytes in, so offset 0 is never a valid
    // reference, and the units area ends 4-byte aligned.
    uint32_t align = 4 - (bytes & 3);
    raw_ = static_cast<uint8_t*>(std::malloc(size_t(bytes) + align));
    if (!raw_) return false;
    base_ = raw_;
    alignOffset_ = align;
    size_ = bytes;
    return true;
}

void PpmdModel::release() {
    std::free(raw_);
    raw_ = nullptr;
    base_ = nullptr;
    size_ = 0;
    minContext_ = maxContext_ = nullptr;
    foundState_ = nullptr;
}

void PpmdModel::clearMasks() {
    std::memset(charMask_, 0, sizeof(charMask_));
    escCount_ = 1;
}

void PpmdModel::start(uint32_t maxOrder) {
    maxOrder_ = maxOrder;
    initEsc_ = 0;
    std::memset(charMask_, 0, sizeof(charMask_));
    escCount_ = 0;
    restartModel();
}

// Keeps the statistics and the longest context, and works out orderFall_ again as maxOrder_ less
// the number of suffix links to the root: order 8 with three links gives 5.
void PpmdModel::restartSolid() {
    clearMasks();
    orderFall_ = maxOrder_;
    PpmdContext* c = maxContext_;
    while (c->suffix) {
        c = suffixOf(c);
        --orderFall_;
    }
    foundState_ = states(c);
    minContext_ = maxContext_;
}

// Leaves a single order-0 context with all 256 symbols. updateModel also calls this on lack of
// memory; earlier context and state pointers are then stale, so it returns at once.
void PpmdModel::restartModel() {
    ++restarts_;
    std::memset(freeList_, 0, sizeof(freeList_));
    text_ = base_ + alignOffset_;
    hiUnit_ = text_ + size_;
    // About seven eighths go to units, rounded to whole ones. With 1 MiB, 131072 / 12 is 10922, so
    // units take 10922 * 7 * 12 = 917448 bytes and the text the other 131128.
    loUnit_ = unitsStart_ = hiUnit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
    glueCount_ = 0;

    orderFall_ = maxOrder_;
    runLength_ = initRunLength_ = -static_cast<int32_t>(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
    prevSuccess_ = 0;

    hiUnit_ -= kUnitSize;
    minContext_ = maxContext_ = reinterpret_cast<PpmdContext*>(hiUnit_);
    minContext_->suffix = 0;
    // numStats is the number of symbols less one, so 0 marks a context with a single state, stored
    // inside it.
    minContext_->numStats = 255;
    minContext_->flags = 0;
    minContext_->summFreq = 256 + 1;
    foundState_ = reinterpret_cast<PpmdSymbolState*>(loUnit_);
    loUnit_ += 128 * kUnitSize;
    minContext_->stats = ref(foundState_);
    for (uint32_t i = 0; i < 256; ++i) {
        PpmdSymbolState* s = &foundState_[i];
        s->symbol = static_cast<uint8_t>(i);
        s->freq = 1;
        setSuccessor(s, 0);
    }

    for (uint32_t i = 0, row = 0; row < 25; ++row) {
        while (ns2Indx_[i] == row) ++i;
        for (uint32_t k = 0; k < 8; ++k) {
            uint16_t value = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 1));
            for (uint32_t column = k; column < 64; column += 8) binSumm_[row][column] = value;
        }
    }
    for (uint32_t i = 0, row = 0; row < 24; ++row) {
        while (ns2Indx_[i + 3] == row + 3) ++i;
        for (uint32_t k = 0; k < 32; ++k) {
            PpmdSee& see = see_[row][k];
            see.shift = kPeriodBits - 4;
            see.summ = static_cast<uint16_t>((2 * i + 5) << see.shift);
            see.count = 7;
        }
    }
}

// ---- sub-allocator ---------------------------------------------------

void PpmdModel::insertNode(void* block, uint32_t index) {
    FreeNode* node = static_cast<FreeNode*>(block);
    node->stamp = kEmptyNode;
    node->next = freeList_[index];
    node->units = unitsOf(index);
    freeList_[index] = ref(node);
}

void* PpmdModel::removeNode(uint32_t index) {
    FreeNode* node = reinterpret_cast<FreeNode*>(base_ + freeList_[index]);
    freeList_[index] = node->next;
    return node;
}

// Returns the tail of a block to the free lists. A tail of no listed size becomes two blocks:
// cutting 28 units to 21 leaves 7, stored as 6 and 1. The second part is at most 3 units, where
// the index is the count less one.
void PpmdModel::splitBlock(void* block, uint32_t oldIndex, uint32_t newIndex) {
    uint32_t rest = unitsOf(oldIndex) - unitsOf(newIndex);
    uint8_t* p = static_cast<uint8_t*>(block) + unitsOf(newIndex) * kUnitSize;
    uint32_t i = indexOf(rest);
    if (unitsOf(i) != rest) {
        uint32_t k = unitsOf(--i);
        insertNode(p + k * kUnitSize, rest - k - 1);
    }
    insertNode(p, i);
}

// Merges neighbouring free blocks in two passes: the first empties the lists into one chain and
// joins each block with the free ones right after it, the second cuts the results into listed
// sizes again.
void PpmdModel::glueFreeBlocks() {
    uint32_t head = 0;
    uint32_t* prev = &head;
    // allocUnitsRare counts this down once for each search that finds no larger free block, so the
    // next merge is 8192 such searches away.
    glueCount_ = 1 << 13;

    // The root context sits in the top unit and is never free, so only the
    // unused gap at loUnit needs a guard.
    if (loUnit_ != hiUnit_) reinterpret_cast<FreeNode*>(loUnit_)->stamp = 0;

    for (uint32_t i = 0; i < kIndexCount; ++i) {
        uint32_t next = freeList_[i];
        freeList_[i] = 0;
        while (next != 0) {
            FreeNode* node = reinterpret_cast<FreeNode*>(base_ + next);
            if (node->units != 0) {
                *prev = next;
                prev = &node->next;
                for (;;) {
                    FreeNode* after = node + node->units;
                    if (after->stamp != kEmptyNode) break;
                    node->units += after->units;
                    after->units = 0;
                }
            }
            next = node->next;
        }
    }
    *prev = 0;

    while (head != 0) {
        FreeNode* node = reinterpret_cast<FreeNode*>(base_ + head);
        // Read before insertNode writes over the link.
        head = node->next;
        uint32_t units = node->units;
        if (units == 0) continue;
        for (; units > 128; units -= 128, node += 128) insertNode(node, kIndexCount - 1);
        uint32_t i = indexOf(units);
        if (unitsOf(i) != units) {
            uint32_t k = unitsOf(--i);
            insertNode(node + k, units - k - 1);
        }
        insertNode(node, i);
    }
}

// Used once the list of this size and the gap between loUnit_ and hiUnit_ cannot serve: merges if
// due, then splits a larger free block, then takes space from the text area. Null leads
// updateModel to restart.
void* PpmdModel::allocUnitsRare(uint32_t index) {
    if (glueCount_ == 0) {
        glueFreeBlocks();
        if (freeList_[index] != 0) return removeNode(index);
    }
    uint32_t i = index;
    do {
        if (++i == kIndexCount) {
            uint32_t bytes = unitsOf(index) * kUnitSize;
            --glueCount_;
            if (static_cast<uint32_t>(unitsStart_ - text_) > bytes) {
                unitsStart_ -= bytes;
                return unitsStart_;
            }
            return nullptr;
        }
    } while (freeList_[i] == 0);
    void* block = removeNode(i);
    splitBlock(block, i, index);
    return block;
}

void* PpmdModel::allocUnits(uint32_t index) {
    if (freeList_[index] != 0) return removeNode(index);
    uint32_t bytes = unitsOf(index) * kUnitSize;
    if (bytes <= static_cast<uint32_t>(hiUnit_ - loUnit_)) {
        void* block = loUnit_;
        loUnit_ += bytes;
        return block;
    }
    return allocUnitsRare(index);
}

// The states may move, so the caller must store the result. Taking a free block of the smaller
// size gives the old one back whole instead of splitting it.
void* PpmdModel::shrinkUnits(void* oldBlock, uint32_t oldUnits, uint32_t newUnits) {
    uint32_t i0 = indexOf(oldUnits);
    uint32_t i1 = indexOf(newUnits);
    if (i0 == i1) return oldBlock;
    if (freeList_[i1] != 0) {
        void* block = removeNode(i1);
        copyUnits(block, oldBlock, newUnits);
        insertNode(oldBlock, i0);
        return block;
    }
    splitBlock(oldBlock, i0, i1);
    return oldBlock;
}

PpmdContext* PpmdModel::allocContext() {
    if (hiUnit_ != loUnit_) {
        hiUnit_ -= kUnitSize;
        return reinterpret_cast<PpmdContext*>(hiUnit_);
    }
    if (freeList_[0] != 0) return static_cast<PpmdContext*>(removeNode(0));
    return static_cast<PpmdContext*>(allocUnitsRare(0));
}

// ---- model -----------------------------------------------------------

PpmdSee* PpmdModel::makeEscFreq(uint32_t numMasked, uint32_t* escFreq) {
    PpmdContext* mc = minContext_;
    uint32_t ns = mc->numStats;
    if (ns == 0xFF) {
        *escFreq = 1;
        return &dummySee_;
    }
    // The row follows the number of symbols. The column adds 1 for a high summFreq, 2 when fewer
    // symbols are unmasked here than the suffix would add, and the flags 0x04, 0x08 and 0x10, so
    // it stays below 32.
    PpmdSee* see = see_[ns2Indx_[ns + 2] - 3] + (mc->summFreq > 11 * (ns + 1)) +
                   2 * (2 * ns < suffixOf(mc)->numStats + numMasked) + mc->flags;
    uint32_t r = see->summ >> see->shift;
    // The estimate is taken out here and the coder adds the whole total back on another escape, so
    // summ follows a running mean. An estimate of 0 is raised to 1 to keep the escape codable.
    see->summ = static_cast<uint16_t>(see->summ - r);
    *escFreq = r + (r == 0);
    return see;
}

void PpmdModel::updateAfterEscape() {
    minContext_->summFreq = static_cast<uint16_t>(minContext_->summFreq + 4);
    foundState_->freq = static_cast<uint8_t>(foundState_->freq + 4);
    if (foundState_->freq > kMaxFreq) rescale();
    runLength_ = initRunLength_;
    updateModel();
    minContext_ = maxContext_;
}

// Halves the frequencies of a context once one passes kMaxFreq, and keeps the states sorted by
// falling frequency. The found state moves to the front first.
void PpmdModel::rescale() {
    PpmdContext* mc = minContext_;
    PpmdSymbolState* stats = states(mc);
    PpmdSymbolState* s = foundState_;
    {
        PpmdSymbolState tmp = *s;
        for (; s != stats; --s) s[0] = s[-1];
        *s = tmp;
    }
    uint32_t escFreq = mc->summFreq - s->freq;
    // With orderFall_ not 0 halving rounds up, so a frequency of 1 stays 1. Otherwise it falls to
    // 0 and the state is dropped below.
    uint32_t adder = orderFall_ != 0;
    s->freq = static_cast<uint8_t>((s->freq + 4 + adder) >> 1);
    uint32_t sumFreq = s->freq;

    uint32_t i = mc->numStats;
    do {
        escFreq -= (++s)->freq;
        s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
        sumFreq += s->freq;
        if (s[0].freq > s[-1].freq) {
            PpmdSymbolState* t = s;
            PpmdSymbolState tmp = *t;
            do {
                t[0] = t[-1];
            } while (--t != stats && tmp.freq > t[-1].freq);
            *t = tmp;
        }
    } while (--i);

    if (s->freq == 0) {
        uint32_t oldNumStats = mc->numStats;
        do {
            ++i;
        } while ((--s)->freq == 0);
        escFreq += i;
        mc->numStats = static_cast<uint8_t>(mc->numStats - i);
        if (mc->numStats == 0) {
            // Copied first, because insertNode writes over the array's first unit. The state then
            // moves into the context itself: frequency 60 with escFreq 7 becomes (120 + 6) / 7 =
            // 18, limited to kMaxFreq / 3.
            PpmdSymbolState tmp = *stats;
            uint32_t freq = (2 * tmp.freq + escFreq - 1) / escFreq;
            tmp.freq = static_cast<uint8_t>(freq > kMaxFreq / 3 ? kMaxFreq / 3 : freq);
            insertNode(stats, indexOf((oldNumStats + 2) >> 1));
            mc->flags = static_cast<uint8_t>((mc->flags & 0x10) + 0x08 * (tmp.symbol >= 0x40));
            foundState_ = oneState(mc);
            *foundState_ = tmp;
            return;
        }
        uint32_t n0 = (oldNumStats + 2) >> 1;
        uint32_t n1 = (mc->numStats + 2) >> 1;
        if (n0 != n1) mc->stats = ref(shrinkUnits(stats, n0, n1));
        uint32_t flags = mc->flags & ~0x08u;
        s = states(mc);
        for (uint32_t k = 0; k <= mc->numStats; ++k) flags |= 0x08 * (s[k].symbol >= 0x40);
        mc->flags = static_cast<uint8_t>(flags);
    }
    mc->summFreq = static_cast<uint16_t>(sumFreq + escFreq - (escFreq >> 1));
    mc->flags |= 0x04;
    foundState_ = states(mc);
}

// Builds real contexts for the orders whose state for the symbol still has the found state's
// successor, a text position. s1, if given, is that state in the first suffix and saves a search;
// skip leaves foundState_ to the caller. On null some links may already be made, so updateModel
// restarts.
PpmdContext* PpmdModel::createSuccessors(bool skip, PpmdSymbolState* s1, PpmdContext* c) {
    // One entry per order on the way down, plus the found state itself.
    PpmdSymbolState* pending[kMaxOrder + 2];
    uint32_t count = 0;
    uint32_t upBranch = successor(foundState_);
    uint8_t symbol = foundState_->symbol;
    if (!skip) pending[count++] = foundState_;

    while (c->suffix) {
        c = suffixOf(c);
        PpmdSymbolState* s;
        if (s1) {
            s = s1;
            s1 = nullptr;
        } else if (c->numStats != 0) {
            // Needs no end test: a symbol in a context is also in each of its suffixes, which
            // updateModel maintains.
            for (s = states(c); s->symbol != symbol; ++s) {
            }
            if (s->freq < kMaxFreq - 9) {
                ++s->freq;
                ++c->summFreq;
            }
        } else {
            s = oneState(c);
            s->freq = static_cast<uint8_t>(s->freq + (!suffixOf(c)->numStats & (s->freq < 24)));
        }
        uint32_t next = successor(s);
        if (next != upBranch) {
            c = ctx(next);
            if (count == 0) return c;
            break;
        }
        if (count == kMaxOrder + 2) return nullptr;  // deeper than any order
        pending[count++] = s;
    }

    PpmdSymbolState up;
    // upBranch is the text offset of the symbol that followed last time. It becomes the single
    // state of each new context, with the next text position as successor.
    up.symbol = base_[upBranch];
    setSuccessor(&up, upBranch + 1);
    uint8_t flags =
        static_cast<uint8_t>(0x10 * (foundState_->symbol >= 0x40) + 0x08 * (up.symbol >= 0x40));
    if (c->numStats == 0) {
        up.freq = oneState(c)->freq;
    } else {
        PpmdSymbolState* s = states(c);
        while (s->symbol != up.symbol) ++s;
        // For frequency 9, summFreq 20 and numStats 3, cf is 8 and s0 is 9, so extra is (8 + 18 -
        // 3) / 9 = 2 and the new state starts at 3.
        uint32_t cf = s->freq - 1u;
        uint32_t s0 = c->summFreq - c->numStats - cf;
        uint32_t extra;
        if (2 * cf <= s0)
            extra = 5 * cf > s0;
        else
            extra = s0 ? (cf + 2 * s0 - 3) / s0 : 0;
        up.freq = static_cast<uint8_t>(1 + extra);
    }

    // Entries were stored from the longest order down, so taking them from the end makes each
    // suffix before the context that needs it.
    while (count != 0) {
        PpmdContext* child = allocContext();
        if (!child) return nullptr;
        child->numStats = 0;
        child->flags = flags;
        *oneState(child) = up;
        child->suffix = ref(c);
        setSuccessor(pending[--count], ref(child));
        c = child;
    }
    return c;
}

// Points the found state, which has no successor, and the symbol's states in ever shorter contexts
// at the text position, until one has a successor or the root is reached. orderFall_ grows with
// each link.
PpmdContext* PpmdModel::reduceOrder(PpmdSymbolState* s1, PpmdContext* c) {
    PpmdContext* start = c;
    uint32_t upBranch = ref(text_);
    uint8_t symbol = foundState_->symbol;
    PpmdSymbolState* s = nullptr;
    setSuccessor(foundState_, upBranch);
    ++orderFall_;

    for (;;) {
        if (s1) {
            c = suffixOf(c);
            s = s1;
            s1 = nullptr;
        } else {
            if (!c->suffix) return c;
            c = suffixOf(c);
            if (c->numStats) {
                s = states(c);
                while (s->symbol != symbol) ++s;
                if (s->freq < kMaxFreq - 9) {
                    s->freq = static_cast<uint8_t>(s->freq + 2);
                    c->summFreq = static_cast<uint16_t>(c->summFreq + 2);
                }
            } else {
                s = oneState(c);
                s->freq = static_cast<uint8_t>(s->freq + (s->freq < 32));
            }
        }
        if (successor(s)) break;
        setSuccessor(s, upBranch);
        ++orderFall_;
    }

    // Text lies below the units, so an offset up to upBranch is still a text position.
    // createSuccessors works from foundState_, hence the swap around the call.
    if (successor(s) <= upBranch) {
        PpmdSymbolState* saved = foundState_;
        foundState_ = s;
        PpmdContext* made = createSuccessors(false, nullptr, c);
        setSuccessor(s, made ? ref(made) : 0);
        foundState_ = saved;
    }
    if (orderFall_ == 1 && start == maxContext_) {
        setSuccessor(foundState_, successor(s));
        --text_;
    }
    uint32_t next = successor(s);
    return next ? ctx(next) : nullptr;
}

// Raises the coded symbol in the next shorter context, finds or makes the context for the next
// symbol, then adds the symbol to the contexts from maxContext_ down to, but not including,
// minContext_, which lacked it.
void PpmdModel::updateModel() {
    PpmdSymbolState* fs = foundState_;
    uint32_t fSuccessor = successor(fs);
    uint32_t fFreq = fs->freq;
    uint8_t fSymbol = fs->symbol;
    PpmdSymbolState* s = nullptr;

    if (fFreq < kMaxFreq / 4 && minContext_->suffix != 0) {
        PpmdContext* c = suffixOf(minContext_);
        if (c->numStats == 0) {
            s = oneState(c);
            if (s->freq < 32) ++s->freq;
        } else {
            s = states(c);
            if (s->symbol != fSymbol) {
                do {
                    ++s;
                } while (s->symbol != fSymbol);
                if (s[0].freq >= s[-1].freq) {
                    PpmdSymbolState tmp = s[0];
                    s[0] = s[-1];
                    s[-1] = tmp;
                    --s;
                }
            }
            if (s->freq < kMaxFreq - 9) {
                s->freq = static_cast<uint8_t>(s->freq + 2);
                c->summFreq = static_cast<uint16_t>(c->summFreq + 2);
            }
        }
    }

    PpmdContext* c = maxContext_;
    // At full order with a known successor no context lacks the symbol, so the text is left alone.
    if (orderFall_ == 0 && fSuccessor) {
        PpmdContext* made = createSuccessors(true, s, minContext_);
        if (!made) {
            restartModel();
            return;
        }
        setSuccessor(foundState_, ref(made));
        maxContext_ = made;
        return;
    }

    *text_++ = fSymbol;
    uint32_t successorRef = ref(text_);
    if (text_ >= unitsStart_) {
        restartModel();
        return;
    }

    if (!fSuccessor) {
        PpmdContext* made = reduceOrder(s, minContext_);
        if (!made) {
            restartModel();
            return;
        }
        fSuccessor = ref(made);
    } else if (base_ + fSuccessor < unitsStart_) {
        PpmdContext* made = createSuccessors(false, s, minContext_);
        if (!made) {
            restartModel();
            return;
        }
        fSuccessor = ref(made);
    }

    if (--orderFall_ == 0) {
        // The added states can link to a real context instead of a text position.
        successorRef = fSuccessor;
        text_ -= (maxContext_ != minContext_);
    }

    uint32_t ns = minContext_->numStats;
    uint32_t s0 = minContext_->summFreq - ns - fFreq;
    uint8_t flag = static_cast<uint8_t>(0x08 * (fSymbol >= 0x40));

    for (; c != minContext_; c = suffixOf(c)) {
        uint32_t ns1 = c->numStats;
        if (ns1 != 0) {
            if ((ns1 & 1) != 0) {
                // The states fill their units: grow by one unit.
                uint32_t oldUnits = (ns1 + 1) >> 1;
                // With 10 states, 5 and 6 units share a size and nothing moves; with 8, going from
                // 4 to 5 units needs the next size.
                uint32_t i = indexOf(oldUnits);
                if (i != indexOf(oldUnits + 1)) {
                    void* block = allocUnits(i + 1);
                    if (!block) {
                        restartModel();
                        return;
                    }
                    void* old = states(c);
                    copyUnits(block, old, oldUnits);
                    insertNode(old, i);
                    c->stats = ref(block);
                }
            }
            c->summFreq = static_cast<uint16_t>(c->summFreq + (3 * ns1 + 1 < ns));
        } else {
            PpmdSymbolState* st = static_cast<PpmdSymbolState*>(allocUnits(0));
            if (!st) {
                restartModel();
                return;
            }
            *st = *oneState(c);
            c->stats = ref(st);
            if (st->freq < kMaxFreq / 4 - 1)
                st->freq = static_cast<uint8_t>(st->freq * 2);
            else
                st->freq = kMaxFreq - 4;
            c->summFreq = static_cast<uint16_t>(st->freq + initEsc_ + (ns > 2));
        }
        // The first frequency follows the symbol's share in minContext_. With fFreq 3, summFreq 10
        // and s0 12, cf is 6 * 16 = 96 and sf is 22; 96 is below 132 and at least 88, so the
        // symbol gets 3 and summFreq rises by 4.
        uint32_t cf = 2 * fFreq * (c->summFreq + 6u);
        uint32_t sf = s0 + c->summFreq;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
        } else {
            cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
            c->summFreq = static_cast<uint16_t>(c->summFreq + cf);
        }
        PpmdSymbolState* added = states(c) + ns1 + 1;
        setSuccessor(added, successorRef);
        added->symbol = fSymbol;
        added->freq = static_cast<uint8_t>(cf);
        c->flags |= flag;
        c->numStats = static_cast<uint8_t>(ns1 + 1);
    }
    maxContext_ = minContext_ = ctx(fSuccessor);
}

}  // namespace zbx
