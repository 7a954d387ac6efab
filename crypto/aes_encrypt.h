// AES encryption for the writer (ECB, in place). A separate unit so that
// programs which only decrypt do not link it.
#pragma once

#include <cstdint>

namespace zbx {

struct AesEncryptContext {
    uint32_t roundKeys[60];
    uint32_t rounds;
};

// keyBytes 16, 24 or 32; 1 ready, 0 bad size.
int aesEncryptKeySetup(AesEncryptContext* context, const uint8_t* key, uint32_t keyBytes);
void aesEncryptBlock(const AesEncryptContext* context, uint8_t block[16]);
// ceil(length / 16) blocks; the buffer must hold the rounded-up length.
void aesEncrypt(uint8_t* buffer, uint32_t length, const AesEncryptContext* context);

}  // namespace zbx
