#include "decoders/decode_window.h"

#include <cstring>

#include "decoders/crc32.h"
#include "decoders/decoder_api.h"
#include "decoders/window_size.h"
#include "files/file_services.h"
#include "files/shared_helpers.h"

namespace zbx {
namespace {

#if defined(ZOBRIX_FUZZ_LIMITS)
constexpr uint32_t kLargestWindow = 1u << 24;
#else
constexpr uint32_t kLargestWindow = 1u << 30;
#endif

}  // namespace

void DecodeWindow::release() {
    alignedFree(window_);
    alignedFree(output_);
    window_ = nullptr;
    output_ = nullptr;
    size_ = 0;
    declared_ = 0;
    position_ = 0;
    flushed_ = 0;
}

bool DecodeWindow::prepare(bool continueWindow, uint32_t windowSize) {
    const bool continued = continueWindow && size_ != 0;
    if (continued && windowSize != declared_) {
        state_->failure = kFailureWindowChange;  // a continued window cannot change its size
        engine_->setError(kErrDamaged);
        return false;
    }
    // Only powers of two from 32 KiB can be masked; the engine never asks
    // for others, but a caller's mistake must not become a wild write.
    if (windowSize < 32768 || (windowSize & (windowSize - 1)) != 0) {
        engine_->setError(kErrDamaged);
        return false;
    }
    // Allocate what the data can reach, not what the header claims.
    const uint64_t reach = (continued ? position_ : 0) + state_->unpackedSize;
    if (!windowServes(size_, windowSize, reach)) {
        if (!resize(windowBytesFor(windowSize, reach), continued)) return false;
    }
    declared_ = windowSize;
    if (!continued) {
        position_ = 0;
        flushed_ = 0;
    }
    return true;
}

bool DecodeWindow::resize(uint32_t size, bool keepHistory) {
    if (size > kLargestWindow) {
        release();
        engine_->setError(kErrNoMemory);
        return false;
    }
    uint8_t* window = static_cast<uint8_t*>(alignedAlloc(size));
    uint8_t* output = static_cast<uint8_t*>(alignedAlloc(size));
    if (!window || !output) {
        alignedFree(window);
        alignedFree(output);
        release();
        engine_->setError(kErrNoMemory);
        return false;
    }
    // Zeroed so that damaged data which reaches back before the first byte
    // decodes the same every time. A growing window keeps its bytes where
    // they are: below the declared size the run has never wrapped.
    uint32_t kept = keepHistory && size_ <= size ? size_ : 0;
    if (kept) std::memcpy(window, window_, kept);
    std::memset(window + kept, 0, size - kept);
    uint32_t position = position_, flushed = flushed_;
    release();
    window_ = window;
    output_ = output;
    size_ = size;
    if (kept) {
        position_ = position;
        flushed_ = flushed;
    }
    return true;
}

void DecodeWindow::copyMatch(uint32_t length, uint32_t distance) {
    const uint32_t mask = size_ - 1;
    uint32_t from = (position_ - distance) & mask;
    while (length > 0) {
        // Longest stretch that wraps neither the source nor the target.
        uint32_t run = length;
        if (run > size_ - position_) run = size_ - position_;
        if (run > size_ - from) run = size_ - from;
        uint8_t* dst = window_ + position_;
        const uint8_t* src = window_ + from;
        uint32_t gap = (position_ - from) & mask;  // distance inside the window
        if (gap >= run || gap >= 8) {
            // Chunks of 8 never read bytes this copy has yet to write.
            uint32_t i = 0;
            if (gap >= 8) {
                for (; i + 8 <= run; i += 8) std::memmove(dst + i, src + i, 8);
            }
            for (; i < run; ++i) dst[i] = src[i];
        } else if (gap == 1) {
            std::memset(dst, src[0], run);
        } else {
            for (uint32_t i = 0; i < run; ++i) dst[i] = src[i];
        }
        length -= run;
        position_ += run;
        from = (from + run) & mask;
        if (position_ == size_) wrap();
    }
}

void DecodeWindow::putBytes(const uint8_t* bytes, uint32_t length) {
    while (length > 0) {
        uint32_t run = size_ - position_;
        if (run > length) run = length;
        std::memcpy(window_ + position_, bytes, run);
        bytes += run;
        length -= run;
        position_ += run;
        if (position_ == size_) wrap();
    }
}

void DecodeWindow::flush() {
    if (state_->writeLeft <= 0) return;
    if (position_ < flushed_) {
        uint32_t first = size_ - flushed_;
        if (first > 0) writePiece(window_ + flushed_, first);
        if (position_ > 0) writePiece(window_, position_);
        state_->writeLeft -= int64_t(first) + position_;
    } else if (position_ > flushed_) {
        uint32_t length = position_ - flushed_;
        writePiece(window_ + flushed_, length);
        state_->writeLeft -= length;
    }
    flushed_ = position_;
}

void DecodeWindow::writePiece(const uint8_t* bytes, uint32_t length) {
    ++pieces_;
    const uint8_t* out = filters.apply(bytes, length, output_, *state_);
    if (!engine_->noWrite()) {
        int32_t written = capture_ ? capture_(captureContext_, out, length)
                                   : fileWrite(engine_->outputFile(), out, length);
        if (written != int32_t(length)) {
            engine_->setError(kErrWriteFailed);
            return;
        }
    }
    state_->crc = crc32Update(state_->crc, out, length);
}

}  // namespace zbx
