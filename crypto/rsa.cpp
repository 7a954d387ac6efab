/*
 * Raises a block to the public exponent modulo n, strips the type 1 padding from the result and
 * joins the payloads of inputs that span several blocks. The 258-byte key holds a little-endian
 * 16-bit bit count, then 128 bytes of modulus and 128 of exponent. The piecewise function appends
 * each payload right after the one before, so the joined length depends on how much padding each
 * piece carried.
 */
#include "crypto/rsa.h"

#include <cstring>

#include "common/engine_types.h"
#include "crypto/bignum.h"
#include "crypto/password_cipher.h"

namespace zbx {

namespace {
constexpr uint32_t kMinimumPadding = 8;  // 0xFF bytes before the separator
}

uint32_t rsaModulusBytes(const uint8_t* key258) {
    uint32_t bits = uint32_t(key258[0]) | uint32_t(key258[1]) << 8;
    return (bits + 7) / 8;
}

uint32_t rsaPublicDecrypt(const uint8_t* input, uint32_t length, const uint8_t* key258,
                          uint8_t* output, uint32_t* outputLength) {
    *outputLength = 0;
    const uint32_t k = rsaModulusBytes(key258);
    if (length > k) return kRsaTooLong;
    // A key claiming more than 1024 bits cannot come from a valid record.
    if (k > kRsaMaxModulusBytes) return kRsaBadBlock;

    BigNum c, n, e, m;
    bigFromBytes(&c, input, length);
    bigFromBytes(&n, key258 + 2, 128);
    bigFromBytes(&e, key258 + 130, 128);
    // Arithmetic modulo n cannot tell c from c - n, so only the reduced form is accepted.
    if (bigCompare(&c, &n) >= 0) return kRsaBadBlock;
    Montgomery context;
    if (!montgomerySetup(&context, &n)) return kRsaBadBlock;
    bigModExp(&m, &c, &e, &context);

    uint8_t block[kRsaMaxModulusBytes];
    uint32_t status = kRsaBadBlock;
    if (bigToBytes(&m, block, k) && k >= 2 && block[0] == 0x00 && block[1] == 0x01) {
        uint32_t at = 2;
        while (at < k && block[at] == 0xFF) ++at;
        // The separator must exist, follow at least eight 0xFF bytes and not
        // be the last byte.
        if (at < k - 1 && block[at] == 0x00 && at >= 2 + kMinimumPadding) {
            *outputLength = k - at - 1;
            // With k = 128 the earliest separator is at index 10, so a payload has at most 128 -
            // 10 - 1 = 117 bytes.
            memcpy(output, block + at + 1, *outputLength);
            status = kRsaOk;
        }
    }
    secureWipe(block, sizeof block);
    secureWipe(&m, sizeof m);
    return status;
}

uint32_t rsaDecryptInPieces(const uint8_t* input, uint32_t length, uint32_t maximum,
                            const uint8_t* key258, uint8_t* output, uint32_t* outputLength) {
    *outputLength = 0;
    if (length > maximum) return kErrSignatureUndecodable;
    uint32_t joined = 0;
    for (uint32_t offset = 0; offset < length; offset += kRsaPieceSize) {
        uint32_t piece = length - offset < kRsaPieceSize ? length - offset : kRsaPieceSize;
        uint32_t produced = 0;
        if (rsaPublicDecrypt(input + offset, piece, key258, output + joined, &produced) != kRsaOk) {
            // The failed piece wrote nothing to output, so clearing the bytes joined before it is
            // enough.
            memset(output, 0, joined);
            return kErrSignatureUndecodable2;
        }
        joined += produced;
    }
    *outputLength = joined;
    return kOk;
}

}  // namespace zbx
