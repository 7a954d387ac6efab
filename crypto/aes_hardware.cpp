#include "crypto/aes_hardware.h"

#include <cstring>

// Compiler intrinsics, not system headers: the instructions are used only
// inside functions compiled for them, and only when cpuid reports them, so
// the program still runs on any i686.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#include <wmmintrin.h>
#define ZBX_AES_NI 1
#endif

namespace zbx {
namespace {

#ifdef ZBX_AES_NI
int hardware = -1;  // -1 not yet asked, 0 absent, 1 present
int allowed = 1;

bool cpuHasAes() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (c & (1u << 25)) != 0;  // AES; SSE2 comes with every such processor
}

// Windows on i686 keeps the stack 4-byte aligned; the key array needs 16.
__attribute__((target("aes,sse2"), force_align_arg_pointer)) void decryptAesNi(
    const AesDecryptContext* context, uint8_t* data, size_t blocks) {
    const uint32_t rounds = context->rounds;
    __m128i keys[15];
    for (uint32_t r = 0; r <= rounds; ++r) {
        // The context holds each round key as four words in host order;
        // the instructions want the key bytes as the cipher defines them.
        uint8_t bytes[16];
        for (int column = 0; column < 4; ++column) {
            uint32_t w;
            memcpy(&w, &context->roundKeys[r][4 * column], 4);
            bytes[4 * column] = uint8_t(w >> 24);
            bytes[4 * column + 1] = uint8_t(w >> 16);
            bytes[4 * column + 2] = uint8_t(w >> 8);
            bytes[4 * column + 3] = uint8_t(w);
        }
        keys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        secureWipe(bytes, sizeof bytes);
    }
    // Eight blocks at a time keep the pipeline of the AES unit full.
    while (blocks >= 8) {
        __m128i* p = reinterpret_cast<__m128i*>(data);
        __m128i s[8];
        for (int i = 0; i < 8; ++i) s[i] = _mm_xor_si128(_mm_loadu_si128(p + i), keys[0]);
        for (uint32_t r = 1; r < rounds; ++r)
            for (int i = 0; i < 8; ++i) s[i] = _mm_aesdec_si128(s[i], keys[r]);
        for (int i = 0; i < 8; ++i)
            _mm_storeu_si128(p + i, _mm_aesdeclast_si128(s[i], keys[rounds]));
        data += 128;
        blocks -= 8;
    }
    for (; blocks; --blocks, data += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(data);
        __m128i s = _mm_xor_si128(_mm_loadu_si128(p), keys[0]);
        for (uint32_t r = 1; r < rounds; ++r) s = _mm_aesdec_si128(s, keys[r]);
        _mm_storeu_si128(p, _mm_aesdeclast_si128(s, keys[rounds]));
    }
    secureWipe(keys, sizeof keys);
}
#endif

}  // namespace

int aesHardwareReady() {
#ifdef ZBX_AES_NI
    if (hardware < 0) hardware = cpuHasAes() ? 1 : 0;
    return hardware && allowed;
#else
    return 0;
#endif
}

void aesUseCpuExtensions(int use) {
#ifdef ZBX_AES_NI
    allowed = use ? 1 : 0;
#else
    (void)use;
#endif
}

void aesDecryptBlocksHardware(const AesDecryptContext* context, uint8_t* data, size_t blocks) {
#ifdef ZBX_AES_NI
    decryptAesNi(context, data, blocks);
#else
    (void)context;
    (void)data;
    (void)blocks;
#endif
}

}  // namespace zbx
