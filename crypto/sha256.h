// SHA-256 (FIPS 180-2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbx {

constexpr uint32_t kSha256Size = 32;

struct Sha256Context {
    uint32_t state[8];
    uint64_t length;  // bytes hashed so far
    uint8_t buffer[64];
};

void sha256Init(Sha256Context* context);
void sha256Update(Sha256Context* context, const void* data, size_t length);
// Writes the digest and wipes the context.
void sha256Final(Sha256Context* context, uint8_t digest[kSha256Size]);
void sha256(const void* data, size_t length, uint8_t digest[kSha256Size]);

}  // namespace zbx
