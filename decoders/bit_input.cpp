#include "decoders/bit_input.h"

#include <cstring>

namespace zbx {

void BitInput::startBits() {
    // Bytes a short read does not deliver keep what the buffer held; the
    // decoders stop by the unpacked size and the CRC tells the damage.
    source_->read(buffer_, kBufferSize);
    ++fills_;
    index_ = 0;
    position_ = 0;
    reload();
}

void BitInput::refill() {
    std::memmove(buffer_, buffer_ + kRefillWord * 4, 32);
    source_->read(buffer_ + 32, kBufferSize - 32);
    ++fills_;
    index_ -= kRefillWord;
}

}  // namespace zbx
