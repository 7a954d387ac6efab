/*
 * Expands a key into Blowfish subkeys and S-boxes and runs 64-bit blocks through the cipher in
 * either direction. The key schedule calls the block encryption on the half-built context, so
 * changing that function changes the expanded keys too. Byte order within a block is left to the
 * callers.
 */
#include "crypto/blowfish.h"

#include <cstring>

namespace zbx {
namespace {

inline uint32_t feistel(const BlowfishContext* c, uint32_t x) {
    return ((c->s[0][x >> 24] + c->s[1][(x >> 16) & 0xFF]) ^ c->s[2][(x >> 8) & 0xFF]) +
           c->s[3][x & 0xFF];
}

}  // namespace

void blowfishEncryptBlock(const BlowfishContext* context, uint32_t* left, uint32_t* right) {
    uint32_t l = *left, r = *right;
    // Each pass does two rounds with the halves in swapped roles, so the only exchange is the
    // crossed store at the end.
    for (int i = 0; i < 16; i += 2) {
        l ^= context->p[i];
        r ^= feistel(context, l);
        r ^= context->p[i + 1];
        l ^= feistel(context, r);
    }
    l ^= context->p[16];
    r ^= context->p[17];
    *left = r;
    *right = l;
}

void blowfishDecryptBlock(const BlowfishContext* context, uint32_t* left, uint32_t* right) {
    uint32_t l = *left, r = *right;
    // The same network with the subkeys reversed: 17 down to 2 here, then 1 and 0.
    for (int i = 17; i > 1; i -= 2) {
        l ^= context->p[i];
        r ^= feistel(context, l);
        r ^= context->p[i - 1];
        l ^= feistel(context, r);
    }
    l ^= context->p[1];
    r ^= context->p[0];
    *left = r;
    *right = l;
}

void blowfishSetKey(BlowfishContext* context, const uint8_t* key, uint32_t length) {
    memcpy(context->p, kBlowfishInitP, sizeof context->p);
    memcpy(context->s, kBlowfishInitS, sizeof context->s);
    if (length) {
        // A 5-byte key yields the words k0 k1 k2 k3, then k4 k0 k1 k2.
        uint32_t at = 0;
        for (int i = 0; i < 18; ++i) {
            uint32_t word = 0;
            for (int j = 0; j < 4; ++j) {
                word = (word << 8) | key[at];
                if (++at >= length) at = 0;
            }
            context->p[i] ^= word;
        }
    }
    // l and r run on through P and then the S-boxes, and each encryption uses the entries already
    // replaced, so this order is fixed.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        blowfishEncryptBlock(context, &l, &r);
        context->p[i] = l;
        context->p[i + 1] = r;
    }
    for (int box = 0; box < 4; ++box) {
        for (int i = 0; i < 256; i += 2) {
            blowfishEncryptBlock(context, &l, &r);
            context->s[box][i] = l;
            context->s[box][i + 1] = r;
        }
    }
}

}  // namespace zbx
