/*
 * Advances a CRC-32 register over a run of bytes without inverting it at either end, so the result
 * of one call can be passed to the next. Inputs of 64 bytes or more go through carry-less multiply
 * folding in whole 16-byte units where the CPU has it; the tail, short inputs and other CPUs use
 * lookup tables. Both routes give the same register, so they can be mixed within one call. The
 * choice is kept in cpuExtensions, made on the first long update unless crc32UseCpuExtensions has
 * set it before.
 */
#include "decoders/crc32.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define ZBX_CRC32_CLMUL 1
#include <immintrin.h>
#endif

namespace zbx {
namespace {

// Slicing by sixteen: sixteen tables of 256 entries, built on first use.
struct Crc32Tables {
    uint32_t t[16][256];
    Crc32Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // t[s][i] is the effect of byte i followed by s zero bytes, derived by pushing t[s - 1][i]
        // through one more zero byte.
        for (uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 16; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};

const Crc32Tables& tables() {
    static const Crc32Tables instance;
    return instance;
}

inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t crc32Portable(uint32_t reg, const uint8_t* p, size_t length) {
    const Crc32Tables& tb = tables();
    while (length >= 16) {
        // The 32-bit register overlaps only the first four bytes; the other twelve are looked up
        // unchanged.
        const uint32_t a = reg ^ le32(p);
        const uint32_t b = le32(p + 4);
        const uint32_t c = le32(p + 8);
        const uint32_t d = le32(p + 12);
        // The table number is the count of bytes still to follow in the block: p[0] has fifteen
        // after it and uses t[15], p[15] has none and uses t[0].
        reg = tb.t[15][a & 0xFF] ^ tb.t[14][(a >> 8) & 0xFF] ^ tb.t[13][(a >> 16) & 0xFF] ^
              tb.t[12][a >> 24] ^ tb.t[11][b & 0xFF] ^ tb.t[10][(b >> 8) & 0xFF] ^
              tb.t[9][(b >> 16) & 0xFF] ^ tb.t[8][b >> 24] ^ tb.t[7][c & 0xFF] ^
              tb.t[6][(c >> 8) & 0xFF] ^ tb.t[5][(c >> 16) & 0xFF] ^ tb.t[4][c >> 24] ^
              tb.t[3][d & 0xFF] ^ tb.t[2][(d >> 8) & 0xFF] ^ tb.t[1][(d >> 16) & 0xFF] ^
              tb.t[0][d >> 24];
        p += 16;
        length -= 16;
    }
    while (length--) reg = tb.t[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
    return reg;
}

#ifdef ZBX_CRC32_CLMUL
int cpuExtensions = -1;  // -1 not yet asked, 0 off, 1 on

bool cpuHasClmul() {
    // The SSE4.1 part is needed for the _mm_extract_epi32 that ends crc32Clmul.
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the two folding constants in k, plus the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Carry-less multiply folding (Gopal et al., "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ"), constants for the reflected
// polynomial 0xEDB88320. Four 128-bit lanes fold 64 bytes per step, then
// one lane, then a Barrett reduction to 32 bits. length >= 64, a multiple
// of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc32Clmul(uint32_t reg, const uint8_t* p,
                                                             size_t length) {
    // k1k2 carries a lane 64 bytes ahead, k3k4 carries it 16 bytes ahead; each pair serves the low
    // and high half of the lane.
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(reg)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    length -= 64;
    while (length >= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
        p += 64;
        length -= 64;
    }
    // The lanes lie 16 bytes apart, so merging them in stream order takes the 16-byte constants.
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    while (length >= 16) {
        x1 = fold(x1, k3k4, load(p));
        p += 16;
        length -= 16;
    }
    // 128 to 64 bits.
    __m128i x = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x);
    x = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    // The low 32 bits are folded into the rest, leaving 64 bits for the reduction.
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), x);
    // Barrett reduction to 32 bits.
    x = _mm_and_si128(x1, low32);
    x = _mm_clmulepi64_si128(x, poly, 0x10);
    x = _mm_and_si128(x, low32);
    x = _mm_clmulepi64_si128(x, poly, 0x00);
    x1 = _mm_xor_si128(x1, x);
    // The reduction cancels the low 32 bits, so the new register is in the second 32-bit element.
    return uint32_t(_mm_extract_epi32(x1, 1));
}
#endif

}  // namespace

void crc32UseCpuExtensions(int use) {
#ifdef ZBX_CRC32_CLMUL
    // A nonzero request still yields 0 on a CPU without the instructions, so this cannot force
    // them on.
    cpuExtensions = use && cpuHasClmul() ? 1 : 0;
#else
    (void)use;
#endif
}

uint32_t crc32Update(uint32_t reg, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef ZBX_CRC32_CLMUL
    if (length >= 64) {
        if (cpuExtensions < 0) cpuExtensions = cpuHasClmul() ? 1 : 0;
        if (cpuExtensions) {
            // Rounds down to a multiple of 16: of 100 bytes, 96 are folded and 4 are left for the
            // tables.
            const size_t folded = length & ~size_t(15);
            reg = crc32Clmul(reg, p, folded);
            p += folded;
            length -= folded;
        }
    }
#endif
    return crc32Portable(reg, p, length);
}

}  // namespace zbx
