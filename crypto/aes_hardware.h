// AES decryption with the processor's AES instructions, where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/password_cipher.h"

namespace zbx {

// 1 when the AES instructions are there and not switched off below.
int aesHardwareReady();
// 0 keeps to the table code even where the processor offers more (tests and
// benchmarks compare both); 1 uses what it offers (the default).
void aesUseCpuExtensions(int use);
// In place, ECB over whole blocks; only after aesHardwareReady() said 1.
void aesDecryptBlocksHardware(const AesDecryptContext* context, uint8_t* data, size_t blocks);

}  // namespace zbx
