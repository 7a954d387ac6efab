// Circular history window of the LZ decoders. Bytes are produced into the
// window; each flush hands the bytes made since the last one as a piece to
// the output filters, the output file and the entry's CRC.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/engine_link.h"
#include "decoders/output_filters.h"

namespace zbx {

// Receives the final bytes of each piece instead of the output file (tests
// and benchmarks); returns the count taken, as a file write does.
using OutputCapture = int32_t (*)(void* context, const uint8_t* bytes, uint32_t length);

class DecodeWindow {
  public:
    DecodeWindow() = default;
    DecodeWindow(const DecodeWindow&) = delete;
    DecodeWindow& operator=(const DecodeWindow&) = delete;
    ~DecodeWindow() { release(); }

    void link(EngineLink* engine, EntryDecodeState* state) {
        engine_ = engine;
        state_ = state;
    }
    void setCapture(OutputCapture capture, void* context) {
        capture_ = capture;
        captureContext_ = context;
    }

    // At the start of every entry; continueWindow must already be false for
    // the first entry of a decoder object. false (error set) = decode nothing.
    // windowSize is the declared one; the window allocated may be smaller
    // (window_size.h), so size() is what the decoding loops mask with.
    bool prepare(bool continueWindow, uint32_t windowSize);
    void release();

    void putByte(uint8_t b) {
        window_[position_] = b;
        if (++position_ == size_) wrap();
    }
    void copyMatch(uint32_t length, uint32_t distance);
    // As copyMatch, for a hot loop: matches that wrap neither end and lie 8
    // or more bytes back are copied here in whole words. Nothing past the
    // match is written: the bytes ahead are history after a wrap.
    void copyMatchInline(uint32_t length, uint32_t distance) {
        const uint32_t position = position_;
        if (distance >= 8 && distance <= position && length < size_ - position) [[likely]] {
            uint8_t* dst = window_ + position;
            const uint8_t* src = dst - distance;
            position_ = position + length;
            // Each load reads only bytes already in place: they lie a whole
            // word or more behind the bytes it is about to write.
            uint32_t i = 0;
            if (length >= 16 && distance >= 16) {
                for (; i + 16 < length; i += 16) copyWord<16>(dst + i, src + i);
                copyWord<16>(dst + length - 16, src + length - 16);
            } else if (length >= 8) {
                for (; i + 8 < length; i += 8) copyWord<8>(dst + i, src + i);
                copyWord<8>(dst + length - 8, src + length - 8);
            } else if (length >= 4) {
                copyWord<4>(dst, src);
                copyWord<4>(dst + length - 4, src + length - 4);
            } else if (length > 0) {
                // 1 to 3 bytes: the first, the middle and the last.
                dst[0] = src[0];
                dst[length >> 1] = src[length >> 1];
                dst[length - 1] = src[length - 1];
            }
            return;
        }
        copyMatch(length, distance);
    }
    // Copies a run of decoded bytes in (the multimedia blocks).
    void putBytes(const uint8_t* bytes, uint32_t length);
    uint8_t byteBack(uint32_t distance) const {
        return window_[(position_ - distance) & (size_ - 1)];
    }
    void prefetchBack(uint32_t distance) const {
        __builtin_prefetch(window_ + ((position_ - distance) & (size_ - 1)));
    }
    void flush();
    void writePiece(const uint8_t* bytes, uint32_t length);

    // For decoding loops that keep the write position in a register.
    uint8_t* bytes() { return window_; }
    void setPosition(uint32_t position) { position_ = position; }
    // The write position has reached the window end: flush and wrap.
    void wrapAtEnd() { wrap(); }

    uint32_t size() const { return size_; }
    uint32_t position() const { return position_; }
    // Counts the pieces written; a write is where the engine's error can change.
    uint32_t pieces() const { return pieces_; }

    OutputFilters filters;

  private:
    template <uint32_t N>
    static void copyWord(uint8_t* dst, const uint8_t* src) {
        uint8_t word[N];
        std::memcpy(word, src, N);
        std::memcpy(dst, word, N);
    }
    bool resize(uint32_t size, bool keepHistory);
    void wrap() {
        flush();
        position_ = 0;
        if (flushed_ == size_) flushed_ = 0;
    }

    EngineLink* engine_ = nullptr;
    EntryDecodeState* state_ = nullptr;
    OutputCapture capture_ = nullptr;
    void* captureContext_ = nullptr;
    uint8_t* window_ = nullptr;
    uint8_t* output_ = nullptr;
    uint32_t size_ = 0;
    uint32_t declared_ = 0;
    uint32_t position_ = 0;
    uint32_t flushed_ = 0;
    uint32_t pieces_ = 0;
};

}  // namespace zbx
