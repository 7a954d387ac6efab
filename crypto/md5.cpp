/*
 * Computes MD5 digests, in one call or piece by piece through a context that carries the chaining
 * state, the byte count and a partly filled block. The shared buffering cuts the input into
 * 64-byte blocks and passes them to the compression function through a callable bound to that
 * context. Initialise a context before its first update; finishing wipes it, so it needs
 * initialising again before another message.
 */
#include "crypto/md5.h"

#include <cstring>

#include "crypto/digest_blocks.h"
#include "crypto/password_cipher.h"

namespace zbx {
namespace {

inline uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t load32le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

const uint8_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void md5Block(uint32_t state[4], const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = load32le(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        int round = i >> 4;
        if (round == 0) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (round == 1) {
            f = (d & b) | (~d & c);
            // The factors 5, 3 and 7 are odd, so each round still reads all 16 words once, in its
            // own order; here i = 16, 17, 18 picks words 1, 6, 11.
            g = (5 * i + 1) & 15;
        } else if (round == 2) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // Sums wrap modulo 2^32, as MD5 requires. This must come before the registers shift,
        // because it reads the old a and b.
        uint32_t next = b + rotl(a + f + kSine[i] + x[g], kShift[round][i & 3]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    secureWipe(x, sizeof x);
}

// The compression function over whole blocks, for the shared buffering.
auto md5Blocks(Md5Context* context) {
    // Captures the pointer, not a copy, so the context must outlive the callable.
    return [context](const uint8_t* blocks, size_t count) {
        for (size_t i = 0; i < count; ++i) md5Block(context->state, blocks + 64 * i);
    };
}

}  // namespace

void md5Init(Md5Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    // The buffer can stay unset: the length says how many of its bytes count, here none.
    context->length = 0;
}

void md5Update(Md5Context* context, const void* data, size_t length) {
    digestUpdate<64>(context->buffer, context->length, data, length, md5Blocks(context));
}

void md5Final(Md5Context* context, uint8_t digest[kMd5Size]) {
    digestFinish<64, 8, false>(context->buffer, context->length, md5Blocks(context));
    // Each word goes out lowest byte first: 0x67452301 becomes 01 23 45 67.
    for (int i = 0; i < 16; ++i) digest[i] = uint8_t(context->state[i >> 2] >> (8 * (i & 3)));
    secureWipe(context, sizeof *context);
}

void md5(const void* data, size_t length, uint8_t digest[kMd5Size]) {
    Md5Context context;
    md5Init(&context);
    md5Update(&context, data, length);
    md5Final(&context, digest);
}

}  // namespace zbx
