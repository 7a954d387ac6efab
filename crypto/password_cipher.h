// Password ciphers of the archive format: Blowfish for block headers,
// AES-128/256 for entry data. Decryption only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbx {

struct BlowfishContext {
    uint32_t p[18];
    uint32_t s[4][256];
};

// Key = MD5 of the first min(length, 260) password bytes.
void blowfishKeyFromPassword(BlowfishContext* context, const char* password, uint32_t length);
// In place, ECB over ceil(length / 8) blocks, halves stored little-endian.
void blowfishDecrypt(uint8_t* buffer, uint32_t length, const BlowfishContext* context);

struct AesDecryptContext {
    uint8_t roundKeys[15][16];
    uint32_t rounds;
    uint32_t forDecryption;
};

// type 1: AES-128 with the MD5 of the password; type 2: AES-256 with its
// SHA-256 (an empty password gives 32 zero bytes). 1 ready, 0 failed.
int aesKeySetup(AesDecryptContext* context, const char* password, uint32_t length, int type);
// In place, ECB over ceil(length / 16) blocks.
void aesDecrypt(uint8_t* buffer, uint32_t length, const AesDecryptContext* context);

// Clears memory that held a secret; not optimised away.
void secureWipe(void* memory, size_t size);

}  // namespace zbx
