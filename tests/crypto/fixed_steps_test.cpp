// The exponentiation for secret exponents (the Win32 tool's private-key
// operation) agrees with the plain one and with OpenSSL.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <random>

#include "crypto/bignum.h"

namespace {

using zbx::BigNum;

TEST(FixedSteps, AgreesWithOpenSsl) {
    std::mt19937 random(20261221);
    BN_CTX* ctx = BN_CTX_new();
    for (int round = 0; round < 40; ++round) {
        uint8_t modulus[128], base[128], exponent[128];
        for (auto* bytes : {modulus, base, exponent})
            for (int i = 0; i < 128; ++i) bytes[i] = uint8_t(random());
        // The top bit makes the modulus a full 1024 bits, and with the base's top bit cleared
        // below, base < 2^1023 <= modulus always holds.
        modulus[0] |= 0x80;
        // Montgomery arithmetic needs an odd modulus; with an even one the set-up could not work.
        modulus[127] |= 1;
        base[0] &= 0x7F;                                   // below the modulus
        if (round == 0) std::memset(exponent, 0, 128);     // x^0
        if (round == 1) std::memset(exponent, 0xFF, 128);  // every bit set
        // Exponent 1, x^1: a single set bit at the very end, after 1023 zero bits.
        if (round == 2) {
            std::memset(exponent, 0, 127);
            exponent[127] = 1;
        }
        BigNum n, b, e, fixed, plain;
        zbx::bigFromBytes(&n, modulus, 128);
        zbx::bigFromBytes(&b, base, 128);
        zbx::bigFromBytes(&e, exponent, 128);
        zbx::Montgomery context;
        ASSERT_TRUE(zbx::montgomerySetup(&context, &n));
        zbx::bigModExpFixedSteps(&fixed, &b, &e, &context);
        zbx::bigModExp(&plain, &b, &e, &context);
        // Compares the whole structs, so both routines must also leave the same contents in any
        // words the value does not use.
        EXPECT_EQ(std::memcmp(&fixed, &plain, sizeof fixed), 0) << "round " << round;

        BIGNUM *bn = BN_bin2bn(modulus, 128, nullptr), *bb = BN_bin2bn(base, 128, nullptr),
               *be = BN_bin2bn(exponent, 128, nullptr), *br = BN_new();
        ASSERT_TRUE(BN_mod_exp(br, bb, be, bn, ctx));
        uint8_t expected[128], actual[128];
        // Pads with leading zeros to 128 bytes, so a short result still lines up with the output
        // of bigToBytes.
        BN_bn2binpad(br, expected, 128);
        ASSERT_TRUE(zbx::bigToBytes(&fixed, actual, 128));
        EXPECT_EQ(std::memcmp(expected, actual, 128), 0) << "round " << round;
        BN_free(bn);
        BN_free(bb);
        BN_free(be);
        BN_free(br);
    }
    BN_CTX_free(ctx);
}

}  // namespace
