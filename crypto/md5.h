// MD5 (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbx {

constexpr uint32_t kMd5Size = 16;

struct Md5Context {
    uint32_t state[4];
    uint64_t length;  // bytes hashed so far
    uint8_t buffer[64];
};

void md5Init(Md5Context* context);
void md5Update(Md5Context* context, const void* data, size_t length);
// Writes the digest and wipes the context.
void md5Final(Md5Context* context, uint8_t digest[kMd5Size]);
void md5(const void* data, size_t length, uint8_t digest[kMd5Size]);

}  // namespace zbx
