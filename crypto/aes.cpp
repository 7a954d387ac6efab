/*
 * Expands AES keys and decrypts single 16-byte blocks with lookup tables computed at first use
 * rather than stored as constants. aesDecryptKeyFromBytes() turns a key into a context by running
 * aesExpandKey() and rearranging its words; aesDecryptBlock() then needs that context and changes
 * only the block. Both reach the shared static tables through aesTables(). State words are
 * big-endian, with the first byte of a column in the top bits.
 */
#include "crypto/aes.h"

#include <cstring>

namespace zbx {
namespace {

AesTables tables;
bool tablesReady = false;

// Doubles x in the AES field: 0x57 gives 0xAE, and 0xAE overflows, so 0x5C is reduced with 0x1B to
// 0x47.
inline uint8_t xtime(uint8_t x) {
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// Adds up the doublings of a that the bits of b select: for b = 0x0E that is 2a ^ 4a ^ 8a.
uint8_t multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b) {
        if (b & 1) product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

inline uint8_t rotl8(uint8_t x, int n) {
    return uint8_t((x << n) | (x >> (8 - n)));
}

// n in 0..31; a shift by 32 would be undefined.
inline uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << ((32 - n) & 31)); }

void buildTables() {
    // Walk the multiplicative group with generator 3 to get inverses.
    uint8_t power[255], logarithm[256] = {0};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        logarithm[x] = uint8_t(i);
        // x ^ xtime(x) is x times 3, so the walk goes 1, 3, 5, 15 and on through all 255 nonzero
        // values.
        x = uint8_t(x ^ xtime(x));
    }
    for (int v = 0; v < 256; ++v) {
        // The inverse of 3^k is 3^(255-k). For v = 1 the logarithm is 0 and the modulo brings
        // index 255 back to 0; zero has no inverse and stands for itself.
        uint8_t inverse = v ? power[(255 - logarithm[v]) % 255] : 0;
        uint8_t s = uint8_t(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^
                            rotl8(inverse, 4) ^ 0x63);
        tables.sbox[v] = s;
        tables.inverseSbox[s] = uint8_t(v);
    }
    // This needs a second pass because it reads inverseSbox, which the first fills in S-box order,
    // not in index order.
    for (int v = 0; v < 256; ++v) {
        uint8_t s = tables.inverseSbox[v];
        // One entry combines the inverse S-box with a column of InvMixColumns; the other three
        // tables are the same word rotated by one, two and three bytes.
        uint32_t word = uint32_t(multiply(s, 0x0E)) << 24 | uint32_t(multiply(s, 0x09)) << 16 |
                        uint32_t(multiply(s, 0x0D)) << 8 | multiply(s, 0x0B);
        for (int t = 0; t < 4; ++t) tables.decrypt[t][v] = ror(word, 8 * t);
    }
    tablesReady = true;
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

inline uint32_t subWord(const AesTables* t, uint32_t w) {
    return uint32_t(t->sbox[w >> 24]) << 24 | uint32_t(t->sbox[(w >> 16) & 0xFF]) << 16 |
           uint32_t(t->sbox[(w >> 8) & 0xFF]) << 8 | t->sbox[w & 0xFF];
}

// Round keys are written and read with memcpy in the machine's own byte order, so the word
// survives unchanged on either endianness and needs no alignment.
inline uint32_t roundKeyWord(const AesDecryptContext* c, uint32_t round, int column) {
    uint32_t w;
    memcpy(&w, &c->roundKeys[round][4 * column], 4);
    return w;
}

}  // namespace

const AesTables* aesTables() {
    if (!tablesReady) buildTables();
    return &tables;
}

// Returns 10, 12 or 14 rounds for 16, 24 or 32 key bytes, and 0 for another length, leaving words
// untouched. The caller must provide room for 44, 52 or 60 words.
uint32_t aesExpandKey(const uint8_t* key, uint32_t keyBytes, uint32_t* words) {
    if (keyBytes != 16 && keyBytes != 24 && keyBytes != 32) return 0;
    const AesTables* t = aesTables();
    uint32_t nk = keyBytes / 4;
    uint32_t rounds = nk + 6;
    uint32_t total = 4 * (rounds + 1);
    for (uint32_t i = 0; i < nk; ++i) words[i] = load32be(key + 4 * i);
    uint8_t rcon = 1;
    for (uint32_t i = nk; i < total; ++i) {
        uint32_t temp = words[i - 1];
        if (i % nk == 0) {
            temp = subWord(t, (temp << 8) | (temp >> 24)) ^ (uint32_t(rcon) << 24);
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys get here, first at i = 12: an extra substitution halfway through
            // each group of eight words.
            temp = subWord(t, temp);
        }
        words[i] = words[i - nk] ^ temp;
    }
    return rounds;
}

int aesDecryptKeyFromBytes(AesDecryptContext* context, const uint8_t* key, uint32_t keyBytes) {
    memset(context, 0, sizeof *context);
    uint32_t words[60];
    uint32_t rounds = aesExpandKey(key, keyBytes, words);
    // A wrong key length leaves the context zeroed and returns 0.
    if (!rounds) return 0;
    const AesTables* t = aesTables();
    // Equivalent inverse cipher: keys in reverse order, the inner ones passed
    // through InvMixColumns.
    for (uint32_t r = 0; r <= rounds; ++r) {
        for (int c = 0; c < 4; ++c) {
            uint32_t w = words[4 * (rounds - r) + c];
            if (r != 0 && r != rounds) {
                // The decrypt tables begin with the inverse S-box, so going through sbox first
                // cancels it and leaves InvMixColumns alone.
                w = t->decrypt[0][t->sbox[w >> 24]] ^ t->decrypt[1][t->sbox[(w >> 16) & 0xFF]] ^
                    t->decrypt[2][t->sbox[(w >> 8) & 0xFF]] ^ t->decrypt[3][t->sbox[w & 0xFF]];
            }
            memcpy(&context->roundKeys[r][4 * c], &w, 4);
        }
    }
    // The first words of the schedule are the key itself, so the stack copy is cleared once the
    // context has been filled.
    secureWipe(words, sizeof words);
    context->rounds = rounds;
    context->forDecryption = 1;
    return 1;
}

void aesDecryptBlock(const AesDecryptContext* context, uint8_t block[16]) {
    const AesTables* t = aesTables();
    const uint32_t(*d)[256] = t->decrypt;
    uint32_t s0 = load32be(block) ^ roundKeyWord(context, 0, 0);
    uint32_t s1 = load32be(block + 4) ^ roundKeyWord(context, 0, 1);
    uint32_t s2 = load32be(block + 8) ^ roundKeyWord(context, 0, 2);
    uint32_t s3 = load32be(block + 12) ^ roundKeyWord(context, 0, 3);
    uint32_t rounds = context->rounds;
    for (uint32_t r = 1; r < rounds; ++r) {
        // The columns step backwards (s0, s3, s2, s1), which performs InvShiftRows. All four
        // results must be ready before s0 to s3 are replaced, as each one reads all four old
        // words.
        uint32_t t0 = d[0][s0 >> 24] ^ d[1][(s3 >> 16) & 0xFF] ^ d[2][(s2 >> 8) & 0xFF] ^
                      d[3][s1 & 0xFF] ^ roundKeyWord(context, r, 0);
        uint32_t t1 = d[0][s1 >> 24] ^ d[1][(s0 >> 16) & 0xFF] ^ d[2][(s3 >> 8) & 0xFF] ^
                      d[3][s2 & 0xFF] ^ roundKeyWord(context, r, 1);
        uint32_t t2 = d[0][s2 >> 24] ^ d[1][(s1 >> 16) & 0xFF] ^ d[2][(s0 >> 8) & 0xFF] ^
                      d[3][s3 & 0xFF] ^ roundKeyWord(context, r, 2);
        uint32_t t3 = d[0][s3 >> 24] ^ d[1][(s2 >> 16) & 0xFF] ^ d[2][(s1 >> 8) & 0xFF] ^
                      d[3][s0 & 0xFF] ^ roundKeyWord(context, r, 3);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The last round has no InvMixColumns, so it takes plain inverse S-box bytes instead of the
    // combined tables.
    const uint8_t* si = t->inverseSbox;
    uint32_t o0 = uint32_t(si[s0 >> 24]) << 24 | uint32_t(si[(s3 >> 16) & 0xFF]) << 16 |
                  uint32_t(si[(s2 >> 8) & 0xFF]) << 8 | si[s1 & 0xFF];
    uint32_t o1 = uint32_t(si[s1 >> 24]) << 24 | uint32_t(si[(s0 >> 16) & 0xFF]) << 16 |
                  uint32_t(si[(s3 >> 8) & 0xFF]) << 8 | si[s2 & 0xFF];
    uint32_t o2 = uint32_t(si[s2 >> 24]) << 24 | uint32_t(si[(s1 >> 16) & 0xFF]) << 16 |
                  uint32_t(si[(s0 >> 8) & 0xFF]) << 8 | si[s3 & 0xFF];
    uint32_t o3 = uint32_t(si[s3 >> 24]) << 24 | uint32_t(si[(s2 >> 16) & 0xFF]) << 16 |
                  uint32_t(si[(s1 >> 8) & 0xFF]) << 8 | si[s0 & 0xFF];
    store32be(block, o0 ^ roundKeyWord(context, rounds, 0));
    store32be(block + 4, o1 ^ roundKeyWord(context, rounds, 1));
    store32be(block + 8, o2 ^ roundKeyWord(context, rounds, 2));
    store32be(block + 12, o3 ^ roundKeyWord(context, rounds, 3));
}

}  // namespace zbx
