/*
 * Turns a stretch of bytes into literal, match and repeat operations, either through an optimal
 * parser or through a hash-chain search that compares estimated bit costs. The constructor creates
 * one of the two engines, and the other methods hand their work to it. In the hash-chain case
 * parse asks its local function best for the choice with the highest gain at a position, may put
 * it off by one literal, then records the positions covered so that later searches find them. The
 * finder stores positions in the caller's buffer, so history has to be inserted before parse, and
 * rebase or reset has to follow when the buffer moves or restarts.
 */
#include "writer/lz_parser.h"

#include <algorithm>
#include <cstring>

#include "decoders/lz_format.h"
#include "writer/byte_runs.h"

namespace zbx {

// Three-byte strings are chained from newest to oldest: head_ holds the latest position of each
// hash, prev_ the one before it. For two-byte strings only the latest position is kept.
class LzMatchFinder {
  public:
    // windowSize must be a power of two, because mask_ stands in for a modulo. A window of 1 << 17
    // gets 18 hash bits, so 262144 heads.
    LzMatchFinder(uint32_t windowSize) : mask_(windowSize - 1) {
        hashBits_ = windowSize >= (1u << 20) ? 20 : windowSize >= (1u << 17) ? 18 : 16;
        head_.assign(size_t(1) << hashBits_, 0);
        head2_.assign(65536, 0);
        prev_.assign(windowSize, 0);
    }
    // prev_ can keep its old links: a chain is entered only through a head, and insert rewrites a
    // position's slot before a head points to it.
    void reset() {
        std::fill(head_.begin(), head_.end(), 0);
        std::fill(head2_.begin(), head2_.end(), 0);
    }
    uint32_t hash3(const uint8_t* p) const {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return (v * 2654435761u) >> (32 - hashBits_);
    }
    // Positions are stored plus one, so 0 means none.
    void insert(const uint8_t* data, size_t pos, size_t end) {
        // The hash reads three bytes, so the last two positions before end get no chain entry, and
        // the last one no two-byte entry either.
        if (pos + 2 < end) {
            uint32_t h = hash3(data + pos);
            prev_[pos & mask_] = head_[h];
            head_[h] = uint32_t(pos + 1);
        }
        if (pos + 1 < end) head2_[data[pos] | data[pos + 1] << 8] = uint32_t(pos + 1);
    }
    // shift must be a multiple of the window, so that pos & mask_ stays the same and prev_ needs
    // no reordering. With a shift of 65536, stored 65537 becomes 1 (position 0) and stored 65536
    // becomes none.
    void rebase(uint32_t shift) {
        // Positions are stored plus one: anything at or before the cut is none.
        auto fix = [shift](uint32_t& v) { v = v > shift ? v - shift : 0; };
        for (uint32_t& v : head_) fix(v);
        for (uint32_t& v : head2_) fix(v);
        for (uint32_t& v : prev_) fix(v);
    }
    uint32_t head(const uint8_t* p) const { return head_[hash3(p)]; }
    uint32_t head2(const uint8_t* p) const { return head2_[p[0] | p[1] << 8]; }
    // Must not be called with 0, which would wrap round to an unrelated slot.
    uint32_t previous(uint32_t posPlusOne) const { return prev_[(posPlusOne - 1) & mask_]; }

  private:
    uint32_t mask_;
    uint32_t hashBits_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> head2_;
    std::vector<uint32_t> prev_;
};

namespace {

// Rough costs in 1/16 bits, enough to compare choices.
constexpr int kLiteralCost = 6 * 16;

int distanceExtraCost(uint32_t d) {
    uint32_t v = d - 1;
    return v < 4 ? 0 : int(log2Floor(v) - 1) * 16;
}
int lengthCost(uint32_t length) {
    return length < 12 ? 0 : int(log2Floor(length)) * 16;
}
// Length 4 at distance 1000 costs 128 + 80 + 0 + 128 = 336, against 384 for four literals: a gain
// of 48, or 3 bits.
int newMatchCost(uint32_t length, uint32_t d) {
    if (length == 2) return 7 * 16 + int(log2Floor(d)) * 16;
    if (length == 3) return 8 * 16 + distanceExtraCost(d) + 8;
    return 8 * 16 + 5 * 16 + lengthCost(length) + distanceExtraCost(d);
}
int repMatchCost(uint32_t length, uint32_t index) {
    return 5 * 16 + int(index) * 8 + 3 * 16 + lengthCost(length);
}

// A plain literal has gain 0, so any other form must save something to replace it.
struct Candidate {
    LzOp op{};
    int gain = 0;  // literal cost saved, in 1/16 bits
};

}  // namespace

LzParser::LzParser(const LzParseOptions& options, uint32_t windowSize, uint32_t maxDistance)
    : options_(options), maxDistance_(maxDistance) {
    if (options.optimal)
        optimal_ = new LzOptimalParser(options.optimalSettings, windowSize, maxDistance);
    else
        finder_ = new LzMatchFinder(windowSize);
}

LzParser::~LzParser() {
    delete finder_;
    delete optimal_;
}

void LzParser::reset() {
    if (optimal_) return optimal_->reset();
    finder_->reset();
}

void LzParser::rebase(uint32_t shift) {
    if (optimal_) return optimal_->rebase(shift);
    finder_->rebase(shift);
}

// Taking `to` as the end leaves the last positions unhashed: for 0 to 10, positions 8 and 9 get no
// chain entry, while an end of 12 gives them one.
void LzParser::insert(const uint8_t* data, size_t from, size_t to) {
    insert(data, from, to, to);
}

void LzParser::insert(const uint8_t* data, size_t from, size_t to, size_t end) {
    if (optimal_) return optimal_->insert(data, from, to, end);
    for (size_t p = from; p < to; ++p) finder_->insert(data, p, end);
}

void LzParser::parse(const uint8_t* data, size_t historyStart, size_t begin, size_t end,
                     LzRepState& state, std::vector<LzOp>& ops) {
    if (optimal_) return optimal_->parse(data, historyStart, begin, end, state, ops);
    LzMatchFinder& mf = *finder_;
    const LzParseOptions& o = options_;

    // The best choice at pos given the distance state st.
    auto best = [&](size_t pos, const LzRepState& st) {
        Candidate c;
        c.op.kind = LzOpKind::kLiteral;
        c.op.byte = data[pos];
        c.op.length = 1;
        // No operation runs past end, and no distance goes back before historyStart or beyond
        // maxDistance_.
        const uint32_t limit = uint32_t(std::min<size_t>(end - pos, kMaxMatchLength));
        const size_t reach = std::min<size_t>(pos - historyStart, maxDistance_);
        if (limit < 2) return c;
        const uint8_t* cur = data + pos;
        // Repeat distances.
        if (o.useReps || o.useRepeatLast) {
            for (uint32_t i = 0; i < 4; ++i) {
                uint32_t d = st.rep[i];
                if (d == 0 || d > reach) continue;
                uint32_t len = commonLength(cur, cur - d, limit);
                if (o.useRepeatLast && d == st.lastRepDistance && st.lastRepLength >= 2 &&
                    len >= st.lastRepLength) {
                    // This form repeats exactly the last length at a flat 4 bits, even if more
                    // bytes agree; the longer match is tried as a plain repeat below.
                    int gain = int(st.lastRepLength) * kLiteralCost - 4 * 16;
                    if (o.preferRepeatLast) gain += 1 << 20;
                    if (gain > c.gain) {
                        c.gain = gain;
                        c.op = {LzOpKind::kRepeatLast, 0, 0, st.lastRepLength, d};
                    }
                }
                if (!o.useReps || !repLengthCodable(len, d)) continue;
                int gain = int(len) * kLiteralCost - repMatchCost(len, i);
                if (gain > c.gain) {
                    c.gain = gain;
                    c.op = {LzOpKind::kRep, 0, uint8_t(i), len, d};
                }
            }
        }
        // Length-2 matches at short distances.
        if (o.useShortForms) {
            uint32_t p2 = mf.head2(cur);
            // The subtraction is unsigned, so an entry after pos wraps to a huge distance and
            // fails here.
            if (p2 != 0 && pos - (p2 - 1) <= std::min<size_t>(reach, 256)) {
                uint32_t d = uint32_t(pos - (p2 - 1));
                if (cur[-int(d)] == cur[0] && cur[1 - int(d)] == cur[1]) {
                    // At distance 31 the cost is 112 + 64 = 176 against 192 for two literals; from
                    // distance 32 on nothing is saved and the match is not taken.
                    int gain = 2 * kLiteralCost - newMatchCost(2, d);
                    if (gain > c.gain) {
                        c.gain = gain;
                        c.op = {LzOpKind::kMatch, 0, 0, 2, d};
                    }
                }
            }
        }
        if (limit >= 3) {
            uint32_t candidate = mf.head(cur);
            uint32_t depth = o.chainDepth;
            uint32_t bestLength = 2;
            while (candidate != 0 && depth-- > 0) {
                size_t cpos = candidate - 1;
                if (cpos >= pos) break;
                size_t d = pos - cpos;
                // Older candidates are farther away still, so the first one out of reach ends the
                // walk.
                if (d > reach) break;
                // A candidate that differs at this byte cannot beat bestLength, which spares the
                // full comparison. The index stays below limit because a match of limit bytes ends
                // the loop.
                if (cur[bestLength] == data[cpos + bestLength]) {
                    uint32_t len = commonLength(cur, data + cpos, limit);
                    if (len > bestLength || (len >= 3 && len == bestLength)) {
                        if (matchCodable(len, uint32_t(d), maxDistance_) &&
                            (o.useShortForms || len >= 4)) {
                            int gain = int(len) * kLiteralCost - newMatchCost(len, uint32_t(d));
                            // Gain decides, not length: one more byte is worth 6 bits, so a longer
                            // match loses if its distance costs more than that.
                            if (gain > c.gain) {
                                c.gain = gain;
                                c.op = {LzOpKind::kMatch, 0, 0, len, uint32_t(d)};
                            }
                            // Raised only for codable matches, so that one that cannot be coded
                            // does not hide a shorter one that can.
                            if (len > bestLength) bestLength = len;
                        }
                        if (len >= o.niceLength || len >= limit) break;
                    }
                }
                candidate = mf.previous(candidate);
            }
        }
        // Considered only when no match or repeat saved anything.
        if (c.op.kind == LzOpKind::kLiteral && o.useByteBack && st.lastDistance != 0 &&
            st.lastDistance <= reach && cur[-int64_t(st.lastDistance)] == cur[0]) {
            c.op.kind = LzOpKind::kByteBack;
            c.gain = o.preferByteBack ? 1 << 20 : 0;
        }
        return c;
    };

    size_t pos = begin;
    bool haveNext = false;
    Candidate next;
    while (pos < end) {
        Candidate here = haveNext ? next : best(pos, state);
        haveNext = false;
        if (here.op.length >= 2 && o.lazySteps > 0 && pos + 1 < end &&
            here.op.length < o.niceLength && here.op.kind != LzOpKind::kRepeatLast) {
            // Would a literal now and the match after it save more?
            mf.insert(data, pos, end);
            LzRepState after = state;
            Candidate lit;
            lit.op = {LzOpKind::kLiteral, data[pos], 0, 1, 0};
            // pos is already in the finder here, so the search at pos + 1 can find a match at
            // distance 1.
            Candidate n1 = best(pos + 1, after);
            // The later match must save over one bit more: against a gain of 48 it needs more than
            // 64.
            if (n1.gain > here.gain + 16) {
                if (state.lastDistance != 0 && o.useByteBack &&
                    state.lastDistance <= std::min<size_t>(pos - historyStart, maxDistance_) &&
                    data[pos - state.lastDistance] == data[pos])
                    lit.op.kind = LzOpKind::kByteBack;
                ops.push_back(lit.op);
                ++pos;
                // The next round would search with the same state and finder contents, so the
                // result is kept instead of being computed again.
                next = n1;
                haveNext = true;
                continue;
            }
            ops.push_back(here.op);
            state.apply(here.op);
            // Starts at pos + 1 because pos went in before the look-ahead; a second insert would
            // link it to itself in prev_.
            for (size_t p = pos + 1; p < pos + here.op.length; ++p) mf.insert(data, p, end);
            pos += here.op.length;
            continue;
        }
        ops.push_back(here.op);
        state.apply(here.op);
        for (size_t p = pos; p < pos + here.op.length; ++p) mf.insert(data, p, end);
        pos += here.op.length;
    }
}

}  // namespace zbx
