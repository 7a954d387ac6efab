// RSA public-key operation with the PKCS #1 v1.5 block type 1 check, as
// used for the signer and signature parts of a signature block.
#pragma once

#include <cstdint>

namespace zbx {

constexpr uint32_t kRsaPieceSize = 128;
constexpr uint32_t kRsaMaxModulusBytes = 128;

enum : uint32_t {
    kRsaOk = 0,
    kRsaBadBlock = 1025,  // number not below the modulus, or bad type 1 padding
    kRsaTooLong = 1030,   // piece longer than the modulus
};

// Modulus length in bytes of a 258-byte RsaPublicKey, (bits + 7) / 8.
uint32_t rsaModulusBytes(const uint8_t* key258);

// One piece: output (up to 128 bytes) and its length, or 1025 / 1030.
uint32_t rsaPublicDecrypt(const uint8_t* input, uint32_t length, const uint8_t* key258,
                          uint8_t* output, uint32_t* outputLength);

// Pieces of 128 bytes (the last may be shorter), outputs joined. Returns 0,
// 28125 (input longer than maximum) or 28127 (a piece failed; output
// dropped). output must hold ceil(length / 128) * 128 bytes.
uint32_t rsaDecryptInPieces(const uint8_t* input, uint32_t length, uint32_t maximum,
                            const uint8_t* key258, uint8_t* output, uint32_t* outputLength);

}  // namespace zbx
