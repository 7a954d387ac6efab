// Small fixed-size unsigned numbers for RSA with moduli up to 1024 bits.
// 32-bit limbs, least significant first; products in 64 bits, so the code
// is the same on 32-bit and 64-bit targets.
#pragma once

#include <cstdint>

namespace zbx {

constexpr uint32_t kBigLimbs = 32;  // 1024 bits
constexpr uint32_t kBigBytes = kBigLimbs * 4;

struct BigNum {
    uint32_t limb[kBigLimbs];
};

// Big-endian bytes (length <= kBigBytes) to a number and back; bigToBytes
// writes the low `length` bytes and returns 0 when the number does not fit.
void bigFromBytes(BigNum* out, const uint8_t* bytes, uint32_t length);
int bigToBytes(const BigNum* value, uint8_t* bytes, uint32_t length);
void bigSetSmall(BigNum* out, uint32_t value);
int bigCompare(const BigNum* a, const BigNum* b);  // -1, 0, 1
int bigIsZero(const BigNum* a);
uint32_t bigBitLength(const BigNum* a);
int bigBit(const BigNum* a, uint32_t bit);

// Montgomery arithmetic modulo an odd number.
struct Montgomery {
    BigNum modulus;
    BigNum rSquared;   // R^2 mod modulus, R = 2^(32 * limbs)
    uint32_t inverse;  // -modulus^-1 mod 2^32
    uint32_t limbs;    // significant limbs of the modulus
};

// 1 ready, 0 when the modulus is even or below 3.
int montgomerySetup(Montgomery* context, const BigNum* modulus);
// out = base^exponent mod modulus; base must be below the modulus.
void bigModExp(BigNum* out, const BigNum* base, const BigNum* exponent, const Montgomery* context);
// The same for a secret exponent: a square and a multiplication for every
// one of the 1024 bits, the result chosen by mask rather than by branch.
void bigModExpFixedSteps(BigNum* out, const BigNum* base, const BigNum* exponent,
                         const Montgomery* context);

}  // namespace zbx
