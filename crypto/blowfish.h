// Blowfish (Schneier, 1993): 16 rounds, 64-bit blocks. The archive stores
// each block as two 32-bit halves, little-endian, left half first.
#pragma once

#include <cstdint>

#include "crypto/password_cipher.h"

namespace zbx {

extern const uint32_t kBlowfishInitP[18];
extern const uint32_t kBlowfishInitS[4][256];

// Key of 1..56 bytes (longer keys use their first 72 bytes like the
// reference code; shorter are cycled).
void blowfishSetKey(BlowfishContext* context, const uint8_t* key, uint32_t length);
void blowfishEncryptBlock(const BlowfishContext* context, uint32_t* left, uint32_t* right);
void blowfishDecryptBlock(const BlowfishContext* context, uint32_t* left, uint32_t* right);

// In place, ECB over ceil(length / 8) blocks in the archive's byte order
// (the writer's side; the buffer must hold the rounded-up length).
void blowfishEncrypt(uint8_t* buffer, uint32_t length, const BlowfishContext* context);

}  // namespace zbx
