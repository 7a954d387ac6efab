#include "writer/range_lz_match_finder.h"

#include <algorithm>
#include <cstring>

#include "writer/byte_runs.h"

namespace zbx::rangelz {

namespace {
constexpr uint32_t kHash2Size = 1u << 16;
constexpr uint32_t kHash3Size = 1u << 16;

inline uint32_t read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Positions whose hash bucket, and then whose first tree node, are fetched
// ahead of their insertion.
constexpr size_t kHashLookahead = 8;
constexpr size_t kRootLookahead = 4;
}  // namespace

void MatchFinder::create(uint32_t window, uint32_t niceLength, uint32_t depth) {
    cyclicSize_ = window + 1;
    cyclicPos_ = 0;
    nodesUsed_ = 0;
    pendingStart_ = 0;
    pendingCount_ = 0;
    offset_ = cyclicSize_;
    nice_ = niceLength;
    depth_ = depth;
    // The trees sort each bucket, so a shared bucket costs little; a table
    // that stays in the cache saves a miss at every position.
    hashBits_ = 16;
    while (hashBits_ < 20 && (1u << hashBits_) < window) ++hashBits_;
    // Not cleared: a node is only read after its position has been inserted.
    son_.reset(new uint32_t[size_t(cyclicSize_) * 2]);
    hash2_.assign(kHash2Size, 0);
    hash3_.assign(kHash3Size, 0);
    hash4_.assign(size_t(1) << hashBits_, 0);
}

void MatchFinder::rebase(uint32_t shift) {
    auto fix = [shift, this](uint32_t& v) { v = v >= shift + offset_ ? v - shift : 0; };
    for (auto& v : hash2_) fix(v);
    for (auto& v : hash3_) fix(v);
    for (auto& v : hash4_) fix(v);
    // Only nodes of positions passed so far hold values.
    for (size_t i = 0; i < size_t(nodesUsed_) * 2; ++i) fix(son_[i]);
    pendingStart_ -= shift;
}

uint32_t MatchFinder::find(size_t pos, Match* out) {
    insertPending();
    if (pendingCount_ == 0 && canInsert(pos)) return insert(pos, out);
    if (pendingCount_ == 0) pendingStart_ = pos;
    uint32_t n = out ? search(pos, out) : 0;
    ++pendingCount_;
    return n;
}

void MatchFinder::insertPending() {
    while (pendingCount_ && canInsert(pendingStart_)) {
        insert(pendingStart_, nullptr);
        ++pendingStart_;
        --pendingCount_;
    }
}

uint32_t MatchFinder::hashCandidates(const uint8_t* bytes, uint32_t lenLimit, uint32_t d2,
                                     uint32_t d3, Match* out, uint32_t& maxLen) const {
    uint32_t n = 0;
    if (d2 < cyclicSize_ && bytes[-ptrdiff_t(d2)] == bytes[0] &&
        bytes[1 - ptrdiff_t(d2)] == bytes[1]) {
        maxLen = 2;
        out[n++] = {2, d2};
    }
    if (d3 != d2 && d3 < cyclicSize_ && bytes[-ptrdiff_t(d3)] == bytes[0] &&
        bytes[1 - ptrdiff_t(d3)] == bytes[1] && bytes[2 - ptrdiff_t(d3)] == bytes[2]) {
        if (maxLen == 2) --n;  // the nearer-by-hash pair is shorter; keep the longer
        maxLen = 3;
        out[n++] = {3, d3};
    }
    if (n) {
        Match& last = out[n - 1];
        uint32_t len = last.length;
        const uint8_t* back = bytes - last.distance;
        while (len < lenLimit && back[len] == bytes[len]) ++len;
        last.length = len;
        maxLen = len;
        if (n == 2 && out[0].length >= len) {
            out[0] = out[1];
            n = 1;
        }
    }
    return n;
}

uint32_t MatchFinder::insert(size_t pos, Match* out) {
    size_t left = end_ - pos;
    uint32_t lenLimit = left < nice_ ? static_cast<uint32_t>(left) : nice_;
    if (lenLimit < 4) {
        // Too close to the end for the hashes; the node stays unlinked.
        son_[size_t(cyclicPos_) * 2] = son_[size_t(cyclicPos_) * 2 + 1] = 0;
        advance();
        return 0;
    }
    TreeWalk walk = startWalk(pos, cyclicPos_, lenLimit, out);
    while (step(walk)) {
    }
    advance();
    return walk.n;
}

uint32_t MatchFinder::findTwo(size_t pos, Match* out, Match* nextOut, uint32_t& nextCount) {
    insertPending();
    // Both positions see the nice length ahead, and their trees differ (a
    // walk only touches the nodes of its own bucket): the two walks are
    // independent and go side by side, each one's misses overlapping the
    // other's. The second takes over the node of the oldest position, which
    // the first may still visit when it is in the first's tree. Otherwise
    // one after the other, as find() does.
    const uint32_t bucket = hash4(read32(data_ + pos));
    if (pendingCount_ != 0 || nice_ < 4 || end_ - pos < size_t(nice_) + 1 ||
        bucket == hash4(read32(data_ + pos + 1)) ||
        (pos + 1 >= cyclicSize_ && bucket == hash4(read32(data_ + pos + 1 - cyclicSize_)))) {
        const uint32_t n = find(pos, out);
        nextCount = find(pos + 1, nextOut);
        return n;
    }
    const uint32_t nextSlot = cyclicPos_ + 1 == cyclicSize_ ? 0 : cyclicPos_ + 1;
    TreeWalk first = startWalk(pos, cyclicPos_, nice_, out);
    TreeWalk second = startWalk(pos + 1, nextSlot, nice_, nextOut);
    bool a = true, b = true;
    while (a && b) {
        a = step(first);
        b = step(second);
    }
    while (a) a = step(first);
    while (b) b = step(second);
    advance();
    advance();
    nextCount = second.n;
    return first.n;
}

MatchFinder::TreeWalk MatchFinder::startWalk(size_t pos, uint32_t slot, uint32_t lenLimit,
                                             Match* out) {
    const size_t left = end_ - pos;
    const uint32_t cur = static_cast<uint32_t>(pos) + offset_;
    const uint8_t* bytes = data_ + pos;
    // The buckets are far larger than the cache: fetch a later position's
    // while this one walks its tree.
    if (left >= kHashLookahead + 4) {
        __builtin_prefetch(&hash4_[hash4(read32(bytes + kHashLookahead))], 1);
        // Fetched a few positions ago: the bucket now names that position's
        // first node (unless a nearer position takes it, which is cached).
        prefetchNode(slot, cur, hash4_[hash4(read32(bytes + kRootLookahead))], bytes, 0);
    }
    uint32_t v = read32(bytes);
    uint32_t h2 = v & 0xFFFF;
    uint32_t h3 = ((v & 0xFFFFFF) * 506832829u) >> 16;
    uint32_t h4 = hash4(v);
    uint32_t d2 = cur - hash2_[h2];
    uint32_t d3 = cur - hash3_[h3];
    TreeWalk w;
    w.curMatch = hash4_[h4];
    hash2_[h2] = hash3_[h3] = hash4_[h4] = cur;
    w.cur = cur;
    w.slot = slot;
    w.bytes = bytes;
    w.lenLimit = lenLimit;
    w.out = out;
    if (out) w.n = hashCandidates(bytes, lenLimit, d2, d3, out, w.maxLen);
    w.ptr0 = son_.get() + (size_t(slot) << 1) + 1;
    w.ptr1 = son_.get() + (size_t(slot) << 1);
    w.cut = depth_;
    return w;
}

uint32_t MatchFinder::search(size_t pos, Match* out) const {
    size_t left = end_ - pos;
    if (left < 4) return 0;
    uint32_t lenLimit = left < nice_ ? static_cast<uint32_t>(left) : nice_;
    uint32_t cur = static_cast<uint32_t>(pos) + offset_;
    // The node this position will take once the pending ones before it are in.
    uint32_t curSlot = static_cast<uint32_t>((uint64_t(cyclicPos_) + pendingCount_) % cyclicSize_);
    const uint8_t* bytes = data_ + pos;
    uint32_t v = read32(bytes);
    uint32_t d2 = cur - hash2_[v & 0xFFFF];
    uint32_t d3 = cur - hash3_[((v & 0xFFFFFF) * 506832829u) >> 16];
    uint32_t curMatch = hash4_[hash4(v)];

    uint32_t maxLen = 1;
    uint32_t n = hashCandidates(bytes, lenLimit, d2, d3, out, maxLen);
    uint32_t len0 = 0, len1 = 0;
    for (uint32_t cut = depth_; cut != 0; --cut) {
        uint32_t delta = cur - curMatch;
        if (delta >= cyclicSize_) break;
        uint32_t slot = curSlot >= delta ? curSlot - delta : curSlot - delta + cyclicSize_;
        const uint32_t* pair = son_.get() + (size_t(slot) << 1);
        const uint8_t* pb = bytes - delta;
        uint32_t len = std::min(len0, len1);
        if (pb[len] == bytes[len]) {
            len = extendMatch(pb, bytes, len + 1, lenLimit);
            if (len > maxLen) {
                maxLen = len;
                if (n && out[n - 1].length == len) --n;
                out[n++] = {len, delta};
            }
            if (len == lenLimit) break;
        }
        if (pb[len] < bytes[len]) {
            curMatch = pair[1];
            len1 = len;
        } else {
            curMatch = pair[0];
            len0 = len;
        }
    }
    return withPending(pos, lenLimit, out, n);
}

uint32_t MatchFinder::withPending(size_t pos, uint32_t lenLimit, Match* out, uint32_t n) const {
    if (pendingCount_ == 0) return n;
    // The pending positions are nearer than every node of the tree; compared
    // directly (there are fewer than the nice length), nearest first.
    Match near[kMaxMatches];
    uint32_t count = 0, longest = 1;
    const uint8_t* bytes = data_ + pos;
    for (size_t q = pos; q-- > pendingStart_ && count < kMaxMatches;) {
        uint32_t delta = static_cast<uint32_t>(pos - q);
        if (delta >= cyclicSize_) break;
        uint32_t len = 0;
        while (len < lenLimit && bytes[len] == bytes[len - ptrdiff_t(delta)]) ++len;
        if (len > longest) near[count++] = {longest = len, delta};
    }
    if (count == 0) return n;
    uint32_t kept = 0;
    Match far[kMaxMatches + 8];
    for (uint32_t i = 0; i < n; ++i)
        if (out[i].length > longest) far[kept++] = out[i];
    for (uint32_t i = 0; i < count; ++i) out[i] = near[i];
    for (uint32_t i = 0; i < kept; ++i) out[count + i] = far[i];
    return count + kept;
}

inline bool MatchFinder::step(TreeWalk& w) {
    const uint32_t delta = w.cur - w.curMatch;
    if (w.cut-- == 0 || delta >= cyclicSize_) {
        *w.ptr0 = *w.ptr1 = 0;
        return false;
    }
    uint32_t* pair = son_.get() + (size_t(slotBack(w.slot, delta)) << 1);
    const uint8_t* bytes = w.bytes;
    const uint8_t* pb = bytes - delta;
    uint32_t len = std::min(w.len0, w.len1);
    // The walk goes on to one of the two children: fetching both while this
    // node's bytes are compared overlaps their misses.
    prefetchNode(w.slot, w.cur, pair[0], bytes, len);
    prefetchNode(w.slot, w.cur, pair[1], bytes, len);
    if (pb[len] == bytes[len]) {
        len = extendMatch(pb, bytes, len + 1, w.lenLimit);
        if (len > w.maxLen) {
            w.maxLen = len;
            if (w.out) {
                if (w.n && w.out[w.n - 1].length == len) --w.n;
                w.out[w.n++] = {len, delta};
            }
        }
        // A node equal as far as we may look takes this one's place, even
        // when a hash candidate had already reached the limit.
        if (len == w.lenLimit) {
            *w.ptr1 = pair[0];
            *w.ptr0 = pair[1];
            return false;
        }
    }
    if (pb[len] < bytes[len]) {
        *w.ptr1 = w.curMatch;
        w.ptr1 = pair + 1;
        w.curMatch = *w.ptr1;
        w.len1 = len;
    } else {
        *w.ptr0 = w.curMatch;
        w.ptr0 = pair;
        w.curMatch = *w.ptr0;
        w.len0 = len;
    }
    return true;
}

}  // namespace zbx::rangelz
