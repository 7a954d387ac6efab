/*
 * Converts, compares and exponentiates fixed-size 1024-bit numbers, with the modular work done in
 * Montgomery form. montgomerySetup must succeed first, as it derives the constants montMultiply
 * needs. Both exponentiations multiply the base by R^2 to enter that form, square and multiply
 * from the top exponent bit down, then multiply by plain 1 to leave it. montMultiply writes only
 * the significant limbs of the modulus, so its callers clear the limbs above them beforehand.
 */
#include "crypto/bignum.h"

#include <cstring>

#include "crypto/password_cipher.h"

namespace zbx {
namespace {

// t = a * b * R^-1 mod n (CIOS); a, b < n; t may alias neither.
void montMultiply(uint32_t* t, const uint32_t* a, const uint32_t* b, const Montgomery* m) {
    const uint32_t n = m->limbs;
    const uint32_t* mod = m->modulus.limb;
    // Two limbs beyond the modulus hold the carries of a round until the shift by one limb brings
    // the value down again.
    uint32_t work[kBigLimbs + 2];
    memset(work, 0, sizeof(uint32_t) * (n + 2));
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t carry = 0;
        const uint64_t bi = b[i];
        for (uint32_t j = 0; j < n; ++j) {
            uint64_t sum = uint64_t(work[j]) + uint64_t(a[j]) * bi + carry;
            work[j] = uint32_t(sum);
            carry = sum >> 32;
        }
        uint64_t sum = uint64_t(work[n]) + carry;
        work[n] = uint32_t(sum);
        work[n + 1] = uint32_t(sum >> 32);

        // q makes the lowest limb of work + q * modulus zero, so only its carry matters. The loop
        // below stores each limb one place lower, which is the division by 2^32.
        const uint64_t q = uint32_t(work[0] * m->inverse);
        sum = uint64_t(work[0]) + uint64_t(mod[0]) * q;
        carry = sum >> 32;
        for (uint32_t j = 1; j < n; ++j) {
            sum = uint64_t(work[j]) + uint64_t(mod[j]) * q + carry;
            work[j - 1] = uint32_t(sum);
            carry = sum >> 32;
        }
        sum = uint64_t(work[n]) + carry;
        work[n - 1] = uint32_t(sum);
        work[n] = work[n + 1] + uint32_t(sum >> 32);
    }
    // The result is below 2n: one conditional subtraction.
    bool subtract = work[n] != 0;
    // With no overflow limb, the highest differing limb decides. If all are equal the subtraction
    // stays on and gives 0, which keeps the result below the modulus.
    if (!subtract) {
        subtract = true;
        for (uint32_t j = n; j-- > 0;) {
            if (work[j] != mod[j]) {
                subtract = work[j] > mod[j];
                break;
            }
        }
    }
    if (subtract) {
        uint64_t borrow = 0;
        for (uint32_t j = 0; j < n; ++j) {
            uint64_t diff = uint64_t(work[j]) - mod[j] - borrow;
            t[j] = uint32_t(diff);
            // A negative difference wraps in 64 bits and sets bit 32: 0 - 1 stores 0xFFFFFFFF and
            // borrows 1.
            borrow = (diff >> 32) & 1;
        }
    } else {
        memcpy(t, work, sizeof(uint32_t) * n);
    }
    secureWipe(work, sizeof work);
}

}  // namespace

void bigFromBytes(BigNum* out, const uint8_t* bytes, uint32_t length) {
    memset(out, 0, sizeof *out);
    // Longer input is cut to its first kBigBytes bytes, which keeps the limb index in range.
    if (length > kBigBytes) length = kBigBytes;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t position = length - 1 - i;  // byte significance
        // Of five bytes, the first has position 4 and lands in the low byte of limb 1.
        out->limb[position / 4] |= uint32_t(bytes[i]) << (8 * (position % 4));
    }
}

int bigToBytes(const BigNum* value, uint8_t* bytes, uint32_t length) {
    if (length > kBigBytes) return 0;
    // Looks at the bytes that would be cut off before writing anything: 0x10000 into 2 bytes finds
    // a 1 at position 2 and returns 0 with the output untouched.
    for (uint32_t position = length; position < kBigBytes; ++position) {
        if ((value->limb[position / 4] >> (8 * (position % 4))) & 0xFF) return 0;
    }
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t position = length - 1 - i;
        bytes[i] = uint8_t(value->limb[position / 4] >> (8 * (position % 4)));
    }
    return 1;
}

void bigSetSmall(BigNum* out, uint32_t value) {
    memset(out, 0, sizeof *out);
    out->limb[0] = value;
}

int bigCompare(const BigNum* a, const BigNum* b) {
    for (uint32_t i = kBigLimbs; i-- > 0;) {
        if (a->limb[i] != b->limb[i]) return a->limb[i] > b->limb[i] ? 1 : -1;
    }
    return 0;
}

int bigIsZero(const BigNum* a) {
    uint32_t any = 0;
    for (uint32_t i = 0; i < kBigLimbs; ++i) any |= a->limb[i];
    return any == 0;
}

uint32_t bigBitLength(const BigNum* a) {
    for (uint32_t i = kBigLimbs; i-- > 0;) {
        if (a->limb[i]) {
            // The limb is not zero, so the scan below ends at 1 at the latest; a 5 in limb 1 gives
            // 32 + 3 = 35.
            uint32_t bits = 32;
            while (!(a->limb[i] >> (bits - 1))) --bits;
            return 32 * i + bits;
        }
    }
    return 0;
}

int bigBit(const BigNum* a, uint32_t bit) {
    if (bit >= 32 * kBigLimbs) return 0;
    return (a->limb[bit / 32] >> (bit % 32)) & 1;
}

int montgomerySetup(Montgomery* context, const BigNum* modulus) {
    // The context is cleared before the modulus is read, so modulus must not point into it.
    memset(context, 0, sizeof *context);
    uint32_t bits = bigBitLength(modulus);
    if (bits < 2 || !(modulus->limb[0] & 1)) return 0;
    context->modulus = *modulus;
    context->limbs = (bits + 31) / 32;
    // Newton's iteration for the inverse modulo 2^32.
    uint32_t x = 1;
    // For an odd limb x = 1 is correct modulo 2, and each step doubles the correct low bits: 2, 4,
    // 8, 16, 32.
    for (int i = 0; i < 5; ++i) x *= 2 - modulus->limb[0] * x;
    context->inverse = 0u - x;
    // R^2 mod n by doubling 1 for 2 * 32 * limbs steps.
    const uint32_t n = context->limbs;
    BigNum& r = context->rSquared;
    bigSetSmall(&r, 1);
    for (uint32_t step = 0; step < 64 * n; ++step) {
        uint32_t carry = 0;
        for (uint32_t j = 0; j < n; ++j) {
            uint32_t next = r.limb[j] >> 31;
            r.limb[j] = (r.limb[j] << 1) | carry;
            carry = next;
        }
        // A carry means the doubled value passed 2^(32 * limbs) and exceeds the modulus even if
        // the kept limbs look smaller; the last borrow cancels it. r was below the modulus before
        // doubling, so one subtraction is enough.
        bool subtract = carry != 0;
        if (!subtract) subtract = bigCompare(&r, modulus) >= 0;
        if (subtract) {
            uint64_t borrow = 0;
            for (uint32_t j = 0; j < n; ++j) {
                uint64_t diff = uint64_t(r.limb[j]) - modulus->limb[j] - borrow;
                r.limb[j] = uint32_t(diff);
                borrow = (diff >> 32) & 1;
            }
        }
    }
    return 1;
}

void bigModExp(BigNum* out, const BigNum* base, const BigNum* exponent, const Montgomery* context) {
    BigNum montBase, accumulator, scratch, one;
    memset(&montBase, 0, sizeof montBase);
    memset(&accumulator, 0, sizeof accumulator);
    memset(&scratch, 0, sizeof scratch);
    bigSetSmall(&one, 1);
    montMultiply(montBase.limb, base->limb, context->rSquared.limb, context);
    montMultiply(accumulator.limb, one.limb, context->rSquared.limb, context);  // R mod n
    // For exponent 5, binary 101, the accumulator stands for 1, b, b^2, then b^5 by way of b^4. A
    // zero exponent skips the loop and yields 1.
    for (uint32_t bit = bigBitLength(exponent); bit-- > 0;) {
        montMultiply(scratch.limb, accumulator.limb, accumulator.limb, context);
        if (bigBit(exponent, bit)) {
            montMultiply(accumulator.limb, scratch.limb, montBase.limb, context);
        } else {
            accumulator = scratch;
        }
    }
    // Multiplying by 1 below removes the factor R. The separate result lets out be the same object
    // as base or exponent.
    BigNum result;
    memset(&result, 0, sizeof result);
    montMultiply(result.limb, accumulator.limb, one.limb, context);
    *out = result;
    secureWipe(&montBase, sizeof montBase);
    secureWipe(&accumulator, sizeof accumulator);
    secureWipe(&scratch, sizeof scratch);
    secureWipe(&result, sizeof result);
}

void bigModExpFixedSteps(BigNum* out, const BigNum* base, const BigNum* exponent,
                         const Montgomery* context) {
    BigNum montBase, accumulator, product, one;
    memset(&montBase, 0, sizeof montBase);
    memset(&accumulator, 0, sizeof accumulator);
    memset(&product, 0, sizeof product);
    bigSetSmall(&one, 1);
    montMultiply(montBase.limb, base->limb, context->rSquared.limb, context);
    montMultiply(accumulator.limb, one.limb, context->rSquared.limb, context);
    // Leading zero bits only square 1, so starting at bit 1023 leaves the value unchanged while
    // the number of multiplications stays independent of the exponent.
    for (uint32_t bit = 32 * kBigLimbs; bit-- > 0;) {
        // The copy gives squared zero limbs above the modulus; montMultiply does not write those,
        // but the selection over all limbs reads them.
        BigNum squared = accumulator;
        montMultiply(squared.limb, accumulator.limb, accumulator.limb, context);
        montMultiply(product.limb, squared.limb, montBase.limb, context);
        // A bit of 1 becomes the mask 0xFFFFFFFF and takes the product; 0 stays 0 and takes the
        // square.
        const uint32_t take = 0u - uint32_t((exponent->limb[bit / 32] >> (bit % 32)) & 1);
        for (uint32_t i = 0; i < kBigLimbs; ++i)
            accumulator.limb[i] = (product.limb[i] & take) | (squared.limb[i] & ~take);
        secureWipe(&squared, sizeof squared);
    }
    BigNum result;
    memset(&result, 0, sizeof result);
    montMultiply(result.limb, accumulator.limb, one.limb, context);
    *out = result;
    secureWipe(&montBase, sizeof montBase);
    secureWipe(&accumulator, sizeof accumulator);
    secureWipe(&product, sizeof product);
    secureWipe(&result, sizeof result);
}

}  // namespace zbx
