#include "decoders/bit_input.h"

#include <cstring>

namespace zbx {

uint32_t BitInput::word(uint32_t index) const {
    const uint8_t* p = buffer_ + index * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void BitInput::reload() {
    lookahead_ = word(index_) << position_;
    if (position_ > 0) lookahead_ |= word(index_ + 1) >> (32 - position_);
}

void BitInput::startBits() {
    // Bytes a short read does not deliver keep what the buffer held; the
    // decoders stop by the unpacked size and the CRC tells the damage.
    source_->read(buffer_, kBufferSize);
    index_ = 0;
    position_ = 0;
    reload();
}

void BitInput::skipBits(uint32_t n) {
    position_ += n;
    index_ += position_ / 32;
    position_ %= 32;
    if (index_ == kRefillWord) {
        std::memmove(buffer_, buffer_ + kRefillWord * 4, 32);
        source_->read(buffer_ + 32, kBufferSize - 32);
        index_ -= kRefillWord;
    }
    reload();
}

}  // namespace zbx
