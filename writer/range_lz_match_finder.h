// Binary-tree match finder for the method 7 compressor: every position is
// inserted into a tree of earlier positions with the same four-byte hash,
// ordered by the bytes that follow, so the search returns the nearest match
// of every length up to the nice length.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zbx::rangelz {

struct Match {
    uint32_t length;
    uint32_t distance;  // 1 = the byte just before
};

class MatchFinder {
  public:
    // window: the largest distance the finder may return; depth: tree nodes
    // visited per position.
    void create(uint32_t window, uint32_t niceLength, uint32_t depth);

    // The bytes data[0 .. end) are valid; positions are indices into data.
    void setBuffer(const uint8_t* data, size_t end) {
        data_ = data;
        end_ = end;
    }

    // Matches at pos, strictly increasing lengths; every position must be
    // passed once, in order, to find() or skip().
    uint32_t find(size_t pos, Match* out);
    void skip(size_t pos) { find(pos, nullptr); }
    // find(pos, out), then find(pos + 1, nextOut) into nextCount, faster.
    uint32_t findTwo(size_t pos, Match* out, Match* nextOut, uint32_t& nextCount);

    // The first `shift` bytes of the buffer were dropped.
    void rebase(uint32_t shift);

    uint32_t niceLength() const { return nice_; }
    static constexpr uint32_t kMaxMatches = 300;

  private:
    // A node compared over fewer bytes than the nice length would break the
    // tree's order once more data follows (the next entry of a solid run), so
    // positions that close to the end of the data are only searched, and
    // inserted when later data gives them the full look-ahead.
    bool canInsert(size_t pos) const { return end_ - pos >= nice_; }
    void insertPending();
    uint32_t insert(size_t pos, Match* out);
    uint32_t search(size_t pos, Match* out) const;
    // Adds the matches at pending positions to the tree's `n` matches.
    uint32_t withPending(size_t pos, uint32_t lenLimit, Match* out, uint32_t n) const;
    // The nearest two- and three-byte matches from the direct hashes.
    uint32_t hashCandidates(const uint8_t* bytes, uint32_t lenLimit, uint32_t d2, uint32_t d3,
                            Match* out, uint32_t& maxLen) const;
    // One position's insertion into its tree, a node at a time.
    struct TreeWalk {
        uint32_t cur;       // the position as stored
        uint32_t slot;      // its node
        uint32_t curMatch;  // the node visited next, as stored
        const uint8_t* bytes;
        uint32_t lenLimit;
        uint32_t maxLen = 1;
        Match* out;
        uint32_t n = 0;
        uint32_t* ptr0;
        uint32_t* ptr1;
        uint32_t len0 = 0, len1 = 0;
        uint32_t cut;
    };
    // Updates the hashes for pos (lenLimit >= 4) and finds its hash matches.
    TreeWalk startWalk(size_t pos, uint32_t slot, uint32_t lenLimit, Match* out);
    // False when the walk is done.
    bool step(TreeWalk& walk);

    uint32_t hash4(uint32_t v) const { return (v * 2654435761u) >> (32 - hashBits_); }
    // The node of the position `delta` before the one whose node is `slot`.
    uint32_t slotBack(uint32_t slot, uint32_t delta) const {
        return slot >= delta ? slot - delta : slot - delta + cyclicSize_;
    }
    void prefetchNode(uint32_t slot, uint32_t cur, uint32_t stored, const uint8_t* bytes,
                      uint32_t len) const {
        const uint32_t delta = cur - stored;
        if (delta >= cyclicSize_) return;
        __builtin_prefetch(son_.get() + (size_t(slotBack(slot, delta)) << 1));
        __builtin_prefetch(bytes - delta + len);
    }

    void advance() {
        if (nodesUsed_ < cyclicSize_ && cyclicPos_ == nodesUsed_) ++nodesUsed_;
        if (++cyclicPos_ == cyclicSize_) cyclicPos_ = 0;
    }

    const uint8_t* data_ = nullptr;
    size_t end_ = 0;
    uint32_t cyclicSize_ = 0;
    uint32_t cyclicPos_ = 0;   // node of the next position to insert
    size_t pendingStart_ = 0;  // positions passed but not inserted yet
    uint32_t pendingCount_ = 0;
    uint32_t nodesUsed_ = 0;  // nodes written at least once (a prefix of son_)
    uint32_t offset_ = 0;     // stored positions are index + offset_, 0 = empty
    uint32_t nice_ = 32;
    uint32_t depth_ = 32;
    uint32_t hashBits_ = 16;
    std::unique_ptr<uint32_t[]> son_;
    std::vector<uint32_t> hash2_, hash3_, hash4_;
};

}  // namespace zbx::rangelz
