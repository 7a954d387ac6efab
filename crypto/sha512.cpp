/*
 * Turns a byte stream into a SHA-512 digest, with one portable and two vector versions of the
 * block compression that give the same result. Data goes from sha512Update through a shared
 * buffering template to sha512Blocks, which picks a version by the cached processor level and
 * advances the eight state words. sha512Final pads, writes the state out big-endian and wipes the
 * context, so the calls go init, updates, final. The cached level is shared by all contexts, and
 * sha512UseCpuExtensions overrides it.
 */
#include "crypto/sha512.h"

#include <cstring>

#include "crypto/digest_blocks.h"
#include "crypto/password_cipher.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#include <immintrin.h>
#endif

namespace zbx {
namespace {

// n must be 1 to 63: at 0 the left shift would be by 64, which is undefined for a 64-bit value.
inline uint64_t rotr(uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

// Reads byte by byte, so p needs no alignment and the host's byte order does not matter. The casts
// come before the shifts because p[0] << 24 on a promoted int could run into the sign bit.
inline uint64_t load64be(const uint8_t* p) {
    uint32_t hi = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    uint32_t lo = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
    return uint64_t(hi) << 32 | lo;
}

// Indexed by the absolute round number, 0 to 79. The vector code reads two entries at a time with
// unaligned loads, as the array is only sure of the alignment of uint64_t.
const uint64_t kRound[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull};

// Applied to the word 15 places back. The last term is a shift, not a rotation, so the low seven
// bits drop out of it.
inline uint64_t sigma0(uint64_t x) {
    return rotr(x, 1) ^ rotr(x, 8) ^ (x >> 7);
}
// Applied to the word two places back. Word t + 2 is thus the first that needs word t, which lets
// the vector code compute two words at a time.
inline uint64_t sigma1(uint64_t x) {
    return rotr(x, 19) ^ rotr(x, 61) ^ (x >> 6);
}

// One round with the eight working variables named in rotation, so the
// unrolled loop never moves them between registers. The schedule is kept
// as a rolling window of 16 words. Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)),
// and this round's a ^ b is the next round's b ^ c.
#define ZBX_SHA512_ROUND(a, b, c, d, e, f, g, h, j)                                         \
    do {                                                                                    \
        if (round >= 16) {                                                                  \
            w[j] += sigma1(w[(j + 14) & 15]) + w[(j + 9) & 15] + sigma0(w[(j + 1) & 15]);   \
        }                                                                                   \
        uint64_t t1 = h + (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41)) + (g ^ (e & (f ^ g))) + \
                      kRound[round + j] + w[j];                                             \
        d += t1;                                                                            \
        uint64_t ab = a ^ b;                                                                \
        h = t1 + (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39)) + (b ^ (ab & bc));               \
        bc = ab;                                                                            \
    } while (0)

// data must hold 128 * blocks bytes; with blocks 0 the state stays as it is.
__attribute__((always_inline)) inline void compressBlocks(uint64_t state[8], const uint8_t* data,
                                                          size_t blocks) {
    // Schedule word t lives in w[t & 15], so 80 words need only 128 bytes.
    uint64_t w[16];
    while (blocks--) {
        for (int i = 0; i < 16; ++i) w[i] = load64be(data + 8 * i);
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        // Seeds the value the first Maj needs. Each round leaves its own a ^ b here, and sixteen
        // rounds bring the names back into place, so it stays right from one pass of the loop to
        // the next.
        uint64_t bc = b ^ c;
        for (int round = 0; round < 80; round += 16) {
            // The last argument is the slot in the window. From round 16 on a slot is renewed just
            // before use: round 18 (slot 2) adds sigma1(w[0]), w[11] and sigma0(w[3]) to the old
            // w[2], and w[0] already holds word 16 from two rounds before. Reordering these lines
            // would read stale words.
            ZBX_SHA512_ROUND(a, b, c, d, e, f, g, h, 0);
            ZBX_SHA512_ROUND(h, a, b, c, d, e, f, g, 1);
            ZBX_SHA512_ROUND(g, h, a, b, c, d, e, f, 2);
            ZBX_SHA512_ROUND(f, g, h, a, b, c, d, e, 3);
            ZBX_SHA512_ROUND(e, f, g, h, a, b, c, d, 4);
            ZBX_SHA512_ROUND(d, e, f, g, h, a, b, c, 5);
            ZBX_SHA512_ROUND(c, d, e, f, g, h, a, b, 6);
            ZBX_SHA512_ROUND(b, c, d, e, f, g, h, a, 7);
            // Eight rounds take the names through a full turn, so the second half repeats the
            // pattern of the first.
            ZBX_SHA512_ROUND(a, b, c, d, e, f, g, h, 8);
            ZBX_SHA512_ROUND(h, a, b, c, d, e, f, g, 9);
            ZBX_SHA512_ROUND(g, h, a, b, c, d, e, f, 10);
            ZBX_SHA512_ROUND(f, g, h, a, b, c, d, e, 11);
            ZBX_SHA512_ROUND(e, f, g, h, a, b, c, d, 12);
            ZBX_SHA512_ROUND(d, e, f, g, h, a, b, c, 13);
            ZBX_SHA512_ROUND(c, d, e, f, g, h, a, b, 14);
            ZBX_SHA512_ROUND(b, c, d, e, f, g, h, a, 15);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
        data += 128;
    }
    // The last sixteen schedule words are enough to compute the block's message words backwards,
    // so the window is cleared after the last block.
    secureWipe(w, sizeof w);
}

#undef ZBX_SHA512_ROUND

void compressPortable(uint64_t state[8], const uint8_t* data, size_t blocks) {
    compressBlocks(state, data, blocks);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
// Tells the dispatch code below that the vector versions were built; without it sha512Blocks takes
// the portable path and sha512UseCpuExtensions does nothing.
#define ZBX_SHA512_VECTOR 1
int cpuExtensions = -1;  // -1 not yet asked, 0 off, 1 AVX2 and BMI2, 2 also AVX-512VL

// AVX-512 counts only on top of AVX2 and BMI2, because the second vector version is built for all
// four extensions at once. A level above what the processor has could end in an illegal
// instruction.
int cpuLevel() {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi2")) return 0;
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") ? 2 : 1;
}

// Rounds only: the schedule plus round constants come precomputed in wk.
#define ZBX_SHA512_ROUND_WK(a, b, c, d, e, f, g, h, i)                                             \
    do {                                                                                           \
        uint64_t t1 = h + (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41)) + (g ^ (e & (f ^ g))) + wk[i]; \
        d += t1;                                                                                   \
        uint64_t ab = a ^ b;                                                                       \
        h = t1 + (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39)) + (b ^ (ab & bc));                      \
        bc = ab;                                                                                   \
    } while (0)

// Rotates both 64-bit lanes right by n. Its targets are a subset of those of both vector versions,
// which lets the compiler inline it into either.
__attribute__((target("avx2,bmi2"))) inline __m128i rotr2(__m128i x, int n) {
    return _mm_or_si128(_mm_srli_epi64(x, n), _mm_slli_epi64(x, 64 - n));
}

// Two schedule words at once in a vector register: x holds w[t-16..t-1]
// in pairs, slot m is replaced by w[t..t+1], and wk[m] gets them plus the
// round constants.
#define ZBX_SHA512_SCHEDULE(m, t)                                                                  \
    do {                                                                                           \
        __m128i w15 = _mm_alignr_epi8(x[(m + 1) & 7], x[m], 8);                                    \
        __m128i w7 = _mm_alignr_epi8(x[(m + 5) & 7], x[(m + 4) & 7], 8);                           \
        __m128i w2 = x[(m + 7) & 7];                                                               \
        __m128i s0 =                                                                               \
            _mm_xor_si128(_mm_xor_si128(rotr2(w15, 1), rotr2(w15, 8)), _mm_srli_epi64(w15, 7));    \
        __m128i s1 =                                                                               \
            _mm_xor_si128(_mm_xor_si128(rotr2(w2, 19), rotr2(w2, 61)), _mm_srli_epi64(w2, 6));     \
        x[m] = _mm_add_epi64(_mm_add_epi64(x[m], s0), _mm_add_epi64(w7, s1));                      \
        _mm_store_si128(                                                                           \
            reinterpret_cast<__m128i*>(wk + 2 * (m)),                                              \
            _mm_add_epi64(x[m], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + (t))))); \
    } while (0)

// Used for rounds 64 to 79, which have no later words to prepare. The pass that starts at round 48
// has already loaded constants 78 and 79, the last two; one more scheduling pass would read past
// the end of kRound.
#define ZBX_SHA512_NO_SCHEDULE(m, t) \
    do {                             \
    } while (0)

// Sixteen rounds; `schedule` fills the words of the next sixteen.
#define ZBX_SHA512_SIXTEEN(schedule)                     \
    do {                                                 \
        ZBX_SHA512_ROUND_WK(a, b, c, d, e, f, g, h, 0);  \
        ZBX_SHA512_ROUND_WK(h, a, b, c, d, e, f, g, 1);  \
        schedule(0, round + 16);                         \
        ZBX_SHA512_ROUND_WK(g, h, a, b, c, d, e, f, 2);  \
        ZBX_SHA512_ROUND_WK(f, g, h, a, b, c, d, e, 3);  \
        schedule(1, round + 18);                         \
        ZBX_SHA512_ROUND_WK(e, f, g, h, a, b, c, d, 4);  \
        ZBX_SHA512_ROUND_WK(d, e, f, g, h, a, b, c, 5);  \
        schedule(2, round + 20);                         \
        ZBX_SHA512_ROUND_WK(c, d, e, f, g, h, a, b, 6);  \
        ZBX_SHA512_ROUND_WK(b, c, d, e, f, g, h, a, 7);  \
        schedule(3, round + 22);                         \
        ZBX_SHA512_ROUND_WK(a, b, c, d, e, f, g, h, 8);  \
        ZBX_SHA512_ROUND_WK(h, a, b, c, d, e, f, g, 9);  \
        schedule(4, round + 24);                         \
        ZBX_SHA512_ROUND_WK(g, h, a, b, c, d, e, f, 10); \
        ZBX_SHA512_ROUND_WK(f, g, h, a, b, c, d, e, 11); \
        schedule(5, round + 26);                         \
        ZBX_SHA512_ROUND_WK(e, f, g, h, a, b, c, d, 12); \
        ZBX_SHA512_ROUND_WK(d, e, f, g, h, a, b, c, 13); \
        schedule(6, round + 28);                         \
        ZBX_SHA512_ROUND_WK(c, d, e, f, g, h, a, b, 14); \
        ZBX_SHA512_ROUND_WK(b, c, d, e, f, g, h, a, 15); \
        schedule(7, round + 30);                         \
    } while (0)

// Where AVX2 and BMI2 are there: the message schedule for sixteen rounds
// ahead runs in vector registers beside the scalar rounds. Built twice: with
// AVX-512VL the compiler turns each vector rotation into one instruction.
#define ZBX_SHA512_COMPRESS_VECTOR(name, targets)                                                  \
    __attribute__((target(targets))) void name(uint64_t state[8], const uint8_t* data,             \
                                               size_t blocks) {                                    \
        alignas(16) uint64_t wk[16];                                                               \
        const __m128i swap = _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);   \
        while (blocks--) {                                                                         \
            __m128i x[8];                                                                          \
            for (int k = 0; k < 8; ++k) {                                                          \
                x[k] = _mm_shuffle_epi8(                                                           \
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)), swap);       \
                _mm_store_si128(                                                                   \
                    reinterpret_cast<__m128i*>(wk + 2 * k),                                        \
                    _mm_add_epi64(                                                                 \
                        x[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 2 * k)))); \
            }                                                                                      \
            uint64_t a = state[0], b = state[1], c = state[2], d = state[3];                       \
            uint64_t e = state[4], f = state[5], g = state[6], h = state[7];                       \
            uint64_t bc = b ^ c;                                                                   \
            int round = 0;                                                                         \
            for (; round < 64; round += 16) ZBX_SHA512_SIXTEEN(ZBX_SHA512_SCHEDULE);               \
            ZBX_SHA512_SIXTEEN(ZBX_SHA512_NO_SCHEDULE);                                            \
            state[0] += a;                                                                         \
            state[1] += b;                                                                         \
            state[2] += c;                                                                         \
            state[3] += d;                                                                         \
            state[4] += e;                                                                         \
            state[5] += f;                                                                         \
            state[6] += g;                                                                         \
            state[7] += h;                                                                         \
            data += 128;                                                                           \
        }                                                                                          \
        secureWipe(wk, sizeof wk);                                                                 \
    }

// Slot x[m] starts with words 2m and 2m + 1. For m = 0 and t = 16, w15 is words 1 and 2, w7 is
// words 9 and 10, w2 is words 14 and 15, and adding x[0] (words 0 and 1) gives words 16 and 17.
// Each schedule step must follow the two rounds that read wk[2m] and wk[2m + 1], since it
// overwrites them for the next sixteen rounds. wk is aligned to 16 bytes because _mm_store_si128
// requires it.
ZBX_SHA512_COMPRESS_VECTOR(compressVector, "avx2,bmi2")
ZBX_SHA512_COMPRESS_VECTOR(compressVector512, "avx2,bmi2,avx512f,avx512vl")

#undef ZBX_SHA512_COMPRESS_VECTOR
#undef ZBX_SHA512_SCHEDULE
#undef ZBX_SHA512_NO_SCHEDULE
#undef ZBX_SHA512_SIXTEEN
#undef ZBX_SHA512_ROUND_WK
#endif

void sha512Blocks(uint64_t state[8], const uint8_t* data, size_t blocks) {
#ifdef ZBX_SHA512_VECTOR
    // Asked at the first block and then kept, unless sha512UseCpuExtensions has set a level
    // before. A change of level between two updates does not alter the digest.
    if (cpuExtensions < 0) cpuExtensions = cpuLevel();
    if (cpuExtensions == 2) {
        compressVector512(state, data, blocks);
        return;
    }
    if (cpuExtensions == 1) {
        compressVector(state, data, blocks);
        return;
    }
#endif
    compressPortable(state, data, blocks);
}

}  // namespace

void sha512UseCpuExtensions(int use) {
#ifdef ZBX_SHA512_VECTOR
    // Asks the processor whatever the caller wants, so 1 on a machine without AVX2 gives level 0.
    int level = use ? cpuLevel() : 0;
    // With use 2, level 2 becomes 1, while 1 and 0 stay. Other nonzero values take the full level.
    cpuExtensions = use == 2 && level > 1 ? 1 : level;
#else
    (void)use;
#endif
}

void sha512Init(Sha512Context* context) {
    static const uint64_t initial[8] = {
        0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
        0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
    memcpy(context->state, initial, sizeof initial);
    // The buffer is not cleared: length 0 says that none of its bytes count yet.
    context->length = 0;
}

void sha512Update(Sha512Context* context, const void* data, size_t length) {
    // The template keeps partial blocks in the buffer and hands whole 128-byte blocks to the
    // callback, which only ties in the state.
    digestUpdate<128>(context->buffer, context->length, data, length,
                      [context](const uint8_t* blocks, size_t count) {
                          sha512Blocks(context->state, blocks, count);
                      });
}

void sha512Final(Sha512Context* context, uint8_t digest[kSha512Size]) {
    // SHA-512 padding is a 0x80 byte, zeros and a 16-byte length. A tail of 111 bytes still fits
    // one block (111 + 1 + 16 = 128), while 112 bytes need a second one.
    digestFinish<128, 16, true>(context->buffer, context->length,
                                [context](const uint8_t* blocks, size_t count) {
                                    sha512Blocks(context->state, blocks, count);
                                });
    // Big-endian output: i = 0 takes the top byte of state[0], and i = 9 takes state[1] >> 48, its
    // second byte from the top.
    for (int i = 0; i < 64; ++i) digest[i] = uint8_t(context->state[i >> 3] >> (56 - 8 * (i & 7)));
    // The context needs sha512Init before it can be used again.
    secureWipe(context, sizeof *context);
}

void sha512(const void* data, size_t length, uint8_t digest[kSha512Size]) {
    // data is consumed before digest is written, so the two may overlap.
    Sha512Context context;
    sha512Init(&context);
    sha512Update(&context, data, length);
    sha512Final(&context, digest);
}

}  // namespace zbx
