// SHA-512 (FIPS 180-2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbx {

constexpr uint32_t kSha512Size = 64;

struct Sha512Context {
    uint64_t state[8];
    uint64_t length;  // bytes hashed so far (the 128-bit bit count is derived)
    uint8_t buffer[128];
};

void sha512Init(Sha512Context* context);
void sha512Update(Sha512Context* context, const void* data, size_t length);
// Writes the digest and wipes the context.
void sha512Final(Sha512Context* context, uint8_t digest[kSha512Size]);
void sha512(const void* data, size_t length, uint8_t digest[kSha512Size]);

// 0 keeps to the plain code even where the processor offers more (tests
// and benchmarks compare the paths); 1 uses what it offers (the default);
// 2 uses AVX2 but not AVX-512.
void sha512UseCpuExtensions(int use);

}  // namespace zbx
