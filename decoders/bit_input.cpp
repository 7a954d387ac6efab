#include "decoders/bit_input.h"

#include <cstring>

namespace zbx {

void BitInput::countFill(int32_t delivered) {
    ++fills_;
    emptyFills_ = delivered > 0 ? 0 : emptyFills_ + 1;
}

void BitInput::startBits() {
    // Bytes a short read does not deliver keep what the buffer held; the
    // decoders stop by the unpacked size and the CRC tells the damage.
    countFill(source_->read(buffer_, kBufferSize));
    index_ = 0;
    position_ = 0;
    reload();
}

void BitInput::refill() {
    std::memmove(buffer_, buffer_ + kRefillWord * 4, 32);
    countFill(source_->read(buffer_ + 32, kBufferSize - 32));
    index_ -= kRefillWord;
}

}  // namespace zbx
