/*
 * Encrypts 16-byte blocks in place with AES, using combined tables for every round but the last,
 * which needs the plain S-box. Key setup fills the context's round keys; the block function only
 * reads them, so one context serves a whole buffer. The S-box comes from the tables shared with
 * decryption, and the four round tables are built from it when the first block is encrypted.
 */
#include "crypto/aes_encrypt.h"

#include "crypto/aes.h"

namespace zbx {
namespace {

uint32_t encryptTable[4][256];
bool encryptTableReady = false;

inline uint8_t xtime(uint8_t x) {
    // Doubling in the AES field: the cast drops bit 8 and 0x1B stands in for it, so 0x57 becomes
    // 0xAE and 0x80 becomes 0x1B.
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}
// n in 0..31; a shift by 32 would be undefined.
inline uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << ((32 - n) & 31)); }

const uint8_t* encryptSbox() {
    const AesTables* t = aesTables();
    if (!encryptTableReady) {
        for (int v = 0; v < 256; ++v) {
            uint8_t s = t->sbox[v];
            uint8_t s2 = xtime(s);
            // The bytes are 2, 1, 1 and 3 times the S-box value: 0x63 gives 0xC66363A5, and table
            // 1 holds it rotated to 0xA5C66363.
            uint32_t word =
                uint32_t(s2) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | uint8_t(s2 ^ s);
            for (int k = 0; k < 4; ++k) encryptTable[k][v] = ror(word, 8 * k);
        }
        encryptTableReady = true;
    }
    return t->sbox;
}

inline uint32_t load32be(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void store32be(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

int aesEncryptKeySetup(AesEncryptContext* context, const uint8_t* key, uint32_t keyBytes) {
    context->rounds = aesExpandKey(key, keyBytes, context->roundKeys);
    return context->rounds != 0;
}

void aesEncryptBlock(const AesEncryptContext* context, uint8_t block[16]) {
    // Must come before the reads of encryptTable, which this call fills on first use.
    const uint8_t* s = encryptSbox();
    const uint32_t(*e)[256] = encryptTable;
    const uint32_t* rk = context->roundKeys;
    uint32_t s0 = load32be(block) ^ rk[0];
    uint32_t s1 = load32be(block + 4) ^ rk[1];
    uint32_t s2 = load32be(block + 8) ^ rk[2];
    uint32_t s3 = load32be(block + 12) ^ rk[3];
    for (uint32_t r = 1; r < context->rounds; ++r) {
        rk += 4;
        // Taking each byte from the next column along is ShiftRows; the tables supply SubBytes and
        // MixColumns. All four results need the old s0 to s3, hence the temporaries.
        uint32_t t0 = e[0][s0 >> 24] ^ e[1][(s1 >> 16) & 0xFF] ^ e[2][(s2 >> 8) & 0xFF] ^
                      e[3][s3 & 0xFF] ^ rk[0];
        uint32_t t1 = e[0][s1 >> 24] ^ e[1][(s2 >> 16) & 0xFF] ^ e[2][(s3 >> 8) & 0xFF] ^
                      e[3][s0 & 0xFF] ^ rk[1];
        uint32_t t2 = e[0][s2 >> 24] ^ e[1][(s3 >> 16) & 0xFF] ^ e[2][(s0 >> 8) & 0xFF] ^
                      e[3][s1 & 0xFF] ^ rk[2];
        uint32_t t3 = e[0][s3 >> 24] ^ e[1][(s0 >> 16) & 0xFF] ^ e[2][(s1 >> 8) & 0xFF] ^
                      e[3][s2 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns, so it takes bare S-box bytes.
    uint32_t o0 = uint32_t(s[s0 >> 24]) << 24 | uint32_t(s[(s1 >> 16) & 0xFF]) << 16 |
                  uint32_t(s[(s2 >> 8) & 0xFF]) << 8 | s[s3 & 0xFF];
    uint32_t o1 = uint32_t(s[s1 >> 24]) << 24 | uint32_t(s[(s2 >> 16) & 0xFF]) << 16 |
                  uint32_t(s[(s3 >> 8) & 0xFF]) << 8 | s[s0 & 0xFF];
    uint32_t o2 = uint32_t(s[s2 >> 24]) << 24 | uint32_t(s[(s3 >> 16) & 0xFF]) << 16 |
                  uint32_t(s[(s0 >> 8) & 0xFF]) << 8 | s[s1 & 0xFF];
    uint32_t o3 = uint32_t(s[s3 >> 24]) << 24 | uint32_t(s[(s0 >> 16) & 0xFF]) << 16 |
                  uint32_t(s[(s1 >> 8) & 0xFF]) << 8 | s[s2 & 0xFF];
    store32be(block, o0 ^ rk[0]);
    store32be(block + 4, o1 ^ rk[1]);
    store32be(block + 8, o2 ^ rk[2]);
    store32be(block + 12, o3 ^ rk[3]);
}

void aesEncrypt(uint8_t* buffer, uint32_t length, const AesEncryptContext* context) {
    // Dividing before rounding up avoids the wrap that length + 15 would have near 2^32; 17 bytes
    // make 2 blocks.
    uint32_t blocks = length / 16 + ((length & 15) != 0);
    for (uint32_t b = 0; b < blocks; ++b) aesEncryptBlock(context, buffer + 16 * b);
}

}  // namespace zbx
