// Bit input over an entry's packed bytes: 32-bit little-endian words, bits
// taken from bit 31 down; a 16,384-byte buffer refilled at word 4,088 with
// 32 bytes kept as look-ahead.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/engine_link.h"

namespace zbx {

class BitInput {
  public:
    static constexpr uint32_t kBufferSize = 16384;
    static constexpr uint32_t kRefillWord = 4088;

    explicit BitInput(PackedSource* source) : source_(source) {}

    void startBits();
    uint32_t peekBits() const { return lookahead_; }
    // Inline: the decoders call this once per symbol.
    void skipBits(uint32_t n) {
        position_ += n;
        index_ += position_ >> 5;
        position_ &= 31;
        if (index_ == kRefillWord) refill();
        reload();
    }
    uint32_t getBits(uint32_t n) {
        if (n == 0) return 0;
        uint32_t value = lookahead_ >> (32 - n);
        skipBits(n);
        return value;
    }
    // The read state as a value, so a hot decoding loop can keep it in
    // registers and hand it back around anything else that reads bits.
    struct Cursor {
        uint32_t lookahead, position, index;
    };
    Cursor cursor() const { return {lookahead_, position_, index_}; }
    void setCursor(const Cursor& c) {
        lookahead_ = c.lookahead;
        position_ = c.position;
        index_ = c.index;
    }
    // skipBits on a cursor.
    Cursor skipped(Cursor c, uint32_t n) {
        c.position += n;
        c.index += c.position >> 5;
        c.position &= 31;
        if (c.index == kRefillWord) {
            setCursor(c);
            refill();
            c.index = index_;
        }
        c.lookahead = uint32_t((pair(c.index) << c.position) >> 32);
        return c;
    }

    // A cursor for the hottest loops: 64 bits of look-ahead and the next two
    // words loaded one step early, so the next look-ahead is a shift and a
    // select instead of a load. Same refill points as skipBits.
    struct FastCursor {
        uint64_t bits;  // the next stream bits from bit 63 down (at least 33 valid)
        uint64_t next;  // words index + 1 and index + 2
        uint32_t position, index;
        uint32_t lookahead() const { return uint32_t(bits >> 32); }
    };
    FastCursor fastCursor() const {
        return {pair(index_) << position_, pair(index_ + 1), position_, index_};
    }
    void setCursor(const FastCursor& c) {
        lookahead_ = c.lookahead();
        position_ = c.position;
        index_ = c.index;
    }
    // n from 0 to 32.
    void skip(FastCursor& c, uint32_t n) {
        uint32_t p = c.position + n;
        uint32_t cross = p >> 5;
        uint64_t stay = c.bits << n;
        uint64_t moved = c.next << ((p - 32) & 63);
        c.bits = cross ? moved : stay;
        c.position = p & 31;
        c.index += cross;
        if (c.index == kRefillWord) {
            index_ = c.index;
            refill();
            c.index = index_;
        }
        c.next = pair(c.index + 1);
    }

    // The cursor of the LZ decoding loop: a 64-bit buffer of the next stream
    // bits (from bit 63 down, `left` of them valid, the rest zero) topped up a
    // whole word at a time without a branch. Taking n bits is two shifts.
    struct WordCursor {
        uint64_t bits;
        uint32_t left;  // valid bits in `bits`, 0 to 64
        uint32_t word;  // index of the next word to load
        uint32_t index() const { return (word * 32 - left) >> 5; }
    };
    WordCursor wordCursor() const {
        return {pair(index_) << position_, 64 - position_, index_ + 2};
    }
    void setCursor(const WordCursor& c) {
        const uint32_t at = c.word * 32 - c.left;
        index_ = at >> 5;
        position_ = at & 31;
        reload();
    }
    // Makes at least 33 bits valid; reads one word at most.
    void top(WordCursor& c) const { top(c, buffer_); }
    // The same on words(), for loops that keep its address in a register.
    static void top(WordCursor& c, const uint8_t* words) {
        // All ones when at most 32 bits are valid: a subtraction and a sign
        // shift, so that the top-up keeps off the lookups' path.
        const uint64_t take = uint64_t((int64_t(c.left) - 33) >> 63);
        uint32_t w;
        std::memcpy(&w, words + c.word * 4, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = __builtin_bswap32(w);
#endif
        c.bits |= (uint64_t(w) << ((32 - c.left) & 63)) & take;
        c.word += uint32_t(take & 1);
        c.left += uint32_t(take & 32);
    }
    // Words a WordCursor may move on from the refill point before the caller
    // must hand it back (refillDue): each step between checks tops up at
    // most kWordsPerStep words, and the buffer must hold them.
    static constexpr uint32_t kWordsPerStep = 4;
    static_assert(kRefillWord + 2 + kWordsPerStep <= kBufferSize / 4);
    static bool refillDue(const WordCursor& c) {
        return c.index() >= kRefillWord;
    }
    // Refills the buffer under a cursor for which refillDue holds.
    void refillUnder(WordCursor& c) {
        setCursor(c);
        refill();
        c = wordCursor();
    }

    const uint8_t* words() const {
        return buffer_;
    }
    // Raw buffer access for callers that decrypt or inspect a filling.
    uint8_t* buffer() {
        return buffer_;
    }
    // Counts the reads from the source; a decoder looks at the engine's
    // error again only when this has moved (a read is where it can change).
    uint32_t fills() const {
        return fills_;
    }
    // Past the end of the data the buffer holds zeros. The input has run out
    // when two fillings in a row brought no byte: the decoder has then read
    // past a whole buffer of those zeros, which no well-formed stream does,
    // whatever size its header declares. Every decoder looks at this where
    // it looks at the engine's error (when fills() has moved) and stops.
    static constexpr uint32_t kEmptyFillsToRunOut = 2;
    bool ranOut() const {
        return emptyFills_ >= kEmptyFillsToRunOut;
    }
    // Zero bytes fed past the end of the data so far.
    uint64_t zerosFed() const {
        return zerosFed_;
    }

  private:
    // Words index and index + 1 as one 64-bit value, first stream bit on top.
    uint64_t pair(uint32_t index) const {
        uint64_t v;
        std::memcpy(&v, buffer_ + index * 4, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        v = __builtin_bswap64(v);
#endif
        return v << 32 | v >> 32;
    }
    void reload() {
        lookahead_ = uint32_t((pair(index_) << position_) >> 32);
    }
    void refill();
    void fill(uint8_t* at, uint32_t n);

    PackedSource* source_;
    uint32_t lookahead_ = 0;
    uint32_t position_ = 0;
    uint32_t index_ = 0;
    uint32_t fills_ = 0;
    uint32_t emptyFills_ = 0;  // fillings in a row that brought no byte
    uint64_t zerosFed_ = 0;
    alignas(4) uint8_t buffer_[kBufferSize] = {};
};

}  // namespace zbx
