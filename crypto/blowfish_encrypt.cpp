// Kept apart from decryption so that programs which only read archives do
// not link it.
#include "crypto/blowfish.h"

namespace zbx {

void blowfishEncrypt(uint8_t* buffer, uint32_t length, const BlowfishContext* context) {
    uint32_t blocks = length / 8 + ((length & 7) != 0);
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* p = buffer + 8 * b;
        uint32_t l =
            uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        uint32_t r =
            uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
        blowfishEncryptBlock(context, &l, &r);
        for (int i = 0; i < 4; ++i) {
            p[i] = uint8_t(l >> (8 * i));
            p[4 + i] = uint8_t(r >> (8 * i));
        }
    }
}

}  // namespace zbx
