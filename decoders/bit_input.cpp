#include "decoders/bit_input.h"

#include <cstring>

namespace zbx {

// A short read means the data has ended (or a volume cannot be opened, with
// the engine's error set): what it did not deliver reads as zeros, so a
// damaged stream decodes from nothing rather than from bytes seen before.
void BitInput::fill(uint8_t* at, uint32_t n) {
    const int32_t got = source_->read(at, n);
    const uint32_t delivered = got > 0 ? uint32_t(got) : 0;
    if (delivered < n) {
        std::memset(at + delivered, 0, n - delivered);
        zerosFed_ += n - delivered;
    }
    ++fills_;
    emptyFills_ = delivered > 0 ? 0 : emptyFills_ + 1;
}

void BitInput::startBits() {
    fill(buffer_, kBufferSize);
    index_ = 0;
    position_ = 0;
    reload();
}

void BitInput::refill() {
    std::memmove(buffer_, buffer_ + kRefillWord * 4, 32);
    fill(buffer_ + 32, kBufferSize - 32);
    index_ -= kRefillWord;
}

}  // namespace zbx
