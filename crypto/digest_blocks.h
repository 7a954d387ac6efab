// The buffering and padding that MD5, SHA-256 and SHA-512 share: input goes
// to the compression function in whole blocks, the rest waits in the
// context's buffer; the end is 0x80, zeros and the message length in bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zbx {

// Compress(const uint8_t* blocks, size_t count) takes `count` whole blocks.
template <size_t BlockSize, class Compress>
void digestUpdate(uint8_t* buffer, uint64_t& length, const void* data, size_t size,
                  Compress compress) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    size_t used = size_t(length % BlockSize);
    length += size;
    if (used) {
        size_t take = BlockSize - used;
        if (take > size) take = size;
        std::memcpy(buffer + used, in, take);
        in += take;
        size -= take;
        if (used + take < BlockSize) return;
        compress(buffer, 1);
    }
    if (size >= BlockSize) {
        compress(in, size / BlockSize);
        in += size - size % BlockSize;
        size %= BlockSize;
    }
    if (size) std::memcpy(buffer, in, size);
}

// The last block(s). The length field takes the last LengthBytes of the
// final block: the bit count, big-endian (SHA) or little-endian (MD5), with
// the bits beyond 64 zero.
template <size_t BlockSize, size_t LengthBytes, bool BigEndian, class Compress>
void digestFinish(uint8_t* buffer, uint64_t length, Compress compress) {
    constexpr size_t kLengthAt = BlockSize - LengthBytes;
    const uint64_t bitsLow = length << 3;
    const uint64_t bitsHigh = length >> 61;
    size_t used = size_t(length % BlockSize);
    buffer[used++] = 0x80;
    if (used > kLengthAt) {
        std::memset(buffer + used, 0, BlockSize - used);
        compress(buffer, 1);
        used = 0;
    }
    std::memset(buffer + used, 0, BlockSize - used);
    for (size_t i = 0; i < 8; ++i) {
        uint8_t low = uint8_t(bitsLow >> (8 * i));
        if (BigEndian)
            buffer[BlockSize - 1 - i] = low;
        else
            buffer[kLengthAt + i] = low;
    }
    if (BigEndian && LengthBytes > 8) buffer[BlockSize - 9] = uint8_t(bitsHigh);
    compress(buffer, 1);
}

}  // namespace zbx
