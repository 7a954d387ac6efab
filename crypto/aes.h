// AES (FIPS 197) building blocks shared by decryption and the writer's
// encryption. Tables are computed from the field polynomial 0x11B and the
// affine constant 0x63 on first use.
#pragma once

#include <cstdint>

#include "crypto/password_cipher.h"

namespace zbx {

struct AesTables {
    uint8_t sbox[256];
    uint8_t inverseSbox[256];
    uint32_t decrypt[4][256];  // InvMixColumns folded into the inverse S-box
};

// Computed once, then shared (the system runs on one thread).
const AesTables* aesTables();

// Standard key expansion into 4 * (rounds + 1) big-endian words. keyBytes
// 16, 24 or 32; returns the number of rounds, or 0 for another size.
uint32_t aesExpandKey(const uint8_t* key, uint32_t keyBytes, uint32_t* words);

// Decryption context straight from a raw key; 1 ready, 0 bad size.
int aesDecryptKeyFromBytes(AesDecryptContext* context, const uint8_t* key, uint32_t keyBytes);
void aesDecryptBlock(const AesDecryptContext* context, uint8_t block[16]);

}  // namespace zbx
