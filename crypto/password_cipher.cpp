// Password keys of the archive format: no salt, no iteration count.
#include "crypto/password_cipher.h"

#include "crypto/aes.h"
#include "crypto/aes_hardware.h"
#include "crypto/blowfish.h"
#include "crypto/md5.h"
#include "crypto/sha256.h"

namespace zbx {

namespace {
// Applies to the Blowfish key alone; aesKeySetup hashes the password at its full length.
constexpr uint32_t kHeaderPasswordLimit = 260;
}

void blowfishKeyFromPassword(BlowfishContext* context, const char* password, uint32_t length) {
    if (length > kHeaderPasswordLimit) length = kHeaderPasswordLimit;
    uint8_t key[kMd5Size];
    md5(password, length, key);
    blowfishSetKey(context, key, sizeof key);
    secureWipe(key, sizeof key);
}

// Undoes blowfishEncrypt block by block. A partial last block is processed whole, so 9 bytes of
// length read and rewrite 16 bytes of buffer.
void blowfishDecrypt(uint8_t* buffer, uint32_t length, const BlowfishContext* context) {
    uint32_t blocks = length / 8 + ((length & 7) != 0);
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* p = buffer + 8 * b;
        uint32_t l =
            uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        uint32_t r =
            uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
        blowfishDecryptBlock(context, &l, &r);
        for (int i = 0; i < 4; ++i) {
            p[i] = uint8_t(l >> (8 * i));
            p[4 + i] = uint8_t(r >> (8 * i));
        }
    }
}

int aesKeySetup(AesDecryptContext* context, const char* password, uint32_t length, int type) {
    // Sized for the larger digest; type 1 fills 16 bytes and keyBytes keeps the rest out of the
    // key.
    uint8_t key[kSha256Size] = {0};
    uint32_t keyBytes;
    if (type == 1) {
        md5(password, length, key);
        keyBytes = 16;
    } else if (type == 2) {
        if (length) sha256(password, length, key);
        keyBytes = 32;
    } else {
        // Marks the context unusable, so a later aesDecrypt returns at once instead of running on
        // unset round keys.
        context->forDecryption = 0;
        return 0;
    }
    int ready = aesDecryptKeyFromBytes(context, key, keyBytes);
    // Wiped whether or not the expansion succeeded; from here the key material lives on in the
    // context.
    secureWipe(key, sizeof key);
    return ready;
}

void aesDecrypt(uint8_t* buffer, uint32_t length, const AesDecryptContext* context) {
    // The buffer stays as it was and no error is reported, so callers must check the result of
    // aesKeySetup.
    if (!context->forDecryption) return;
    uint32_t blocks = length / 16 + ((length & 15) != 0);
    // Asked on every call, so aesUseCpuExtensions takes effect from the next buffer. Both paths
    // read the same context.
    if (aesHardwareReady()) {
        aesDecryptBlocksHardware(context, buffer, blocks);
        return;
    }
    for (uint32_t b = 0; b < blocks; ++b) aesDecryptBlock(context, buffer + 16 * b);
}

}  // namespace zbx
