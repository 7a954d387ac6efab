// Key generation, the private operation and the key files, checked with
// OpenSSL's big numbers.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "crypto/rsa.h"
#include "tests/crypto/openssl_oracle.h"
#include "writer/crypto_keys.h"
#include "writer/crypto_random.h"

namespace zbx {
namespace {

using test::Bytes;

// Reads n big-endian bytes into a new number that the caller must release with BN_free.
BIGNUM* bn(const uint8_t* p, size_t n) {
    return BN_bin2bn(p, int(n), nullptr);
}

// Generates one key pair for the whole suite, so the search for its primes runs once, and shares
// it through a static pointer. The tests only read it, so their order does not matter.
class GeneratedKey : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        key_ = new RsaKeyPair();
        std::string error;
        ASSERT_TRUE(generateKeyPair(*key_, error)) << error;
    }
    static void TearDownTestSuite() { delete key_; }
    static RsaKeyPair* key_;
};
RsaKeyPair* GeneratedKey::key_ = nullptr;

TEST_F(GeneratedKey, IsAValid1024BitKeyWithExponent65537) {
    const RsaKeyPair& k = *key_;
    // The public key is 258 bytes: the bit count in two little-endian bytes (1024 is 00 04), the
    // modulus at 2 to 129 and the exponent at 130 to 257, both big-endian.
    EXPECT_EQ(k.publicKey[0] | k.publicKey[1] << 8, 1024);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* n = bn(k.publicKey.data() + 2, 128);
    BIGNUM* e = bn(k.publicKey.data() + 130, 128);
    BIGNUM* d = bn(k.d.data(), 128);
    BIGNUM* p = bn(k.p.data(), 64);
    BIGNUM* q = bn(k.q.data(), 64);
    EXPECT_EQ(BN_num_bits(n), 1024);
    EXPECT_TRUE(BN_is_word(e, 65537));
    EXPECT_EQ(BN_check_prime(p, ctx, nullptr), 1);
    EXPECT_EQ(BN_check_prime(q, ctx, nullptr), 1);
    BIGNUM* product = BN_new();
    BN_mul(product, p, q, ctx);
    EXPECT_EQ(BN_cmp(product, n), 0);
    // e * d = 1 mod (p - 1)(q - 1)
    BIGNUM *p1 = BN_dup(p), *q1 = BN_dup(q), *phi = BN_new(), *ed = BN_new();
    BN_sub_word(p1, 1);
    BN_sub_word(q1, 1);
    BN_mul(phi, p1, q1, ctx);
    BN_mod_mul(ed, e, d, phi, ctx);
    EXPECT_TRUE(BN_is_one(ed));
    // The checks above are EXPECT and not ASSERT, so a failed one still reaches these frees.
    for (BIGNUM* x : {n, e, d, p, q, product, p1, q1, phi, ed}) BN_free(x);
    BN_CTX_free(ctx);
}

TEST_F(GeneratedKey, TwoKeysDiffer) {
    RsaKeyPair other;
    std::string error;
    ASSERT_TRUE(generateKeyPair(other, error)) << error;
    EXPECT_NE(other.publicKey, key_->publicKey);
}

TEST_F(GeneratedKey, PrivatePiecesOpenWithThePublicOperation) {
    // A 128-byte piece carries at most 117 data bytes, as the padding takes at least 11. The sizes
    // cover a single byte, a part-filled piece, a full one, one byte over, and three full pieces.
    for (size_t size : {1u, 68u, 117u, 118u, 351u}) {
        SCOPED_TRACE(size);
        Bytes data = test::randomBytes(size, uint32_t(size));
        std::vector<uint8_t> pieces;
        std::string error;
        ASSERT_TRUE(rsaPrivateEncryptPieces(*key_, data, pieces, error)) << error;
        // Rounds up to whole pieces: 118 gives 234 / 117 = 2 pieces, 256 bytes, and 351 gives 467
        // / 117 = 3 pieces, 384 bytes.
        EXPECT_EQ(pieces.size(), 128 * ((size + 116) / 117));
        // The padding as OpenSSL sees it: 00 01 FF... 00 data.
        Bytes modulus(key_->publicKey.begin() + 2, key_->publicKey.begin() + 130);
        Bytes first(pieces.begin(), pieces.begin() + 128);
        // The bytes 1, 0, 1 are 65537 in big-endian order, so this is the public operation done by
        // OpenSSL on the first piece alone.
        Bytes block = test::opensslModExp(first, {1, 0, 1}, modulus, 128);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[1], 1);
        EXPECT_EQ(block[2], 0xFF);
        // And our own reader joins them back.
        std::vector<uint8_t> out(pieces.size());
        uint32_t length = 0;
        ASSERT_EQ(rsaDecryptInPieces(pieces.data(), uint32_t(pieces.size()), 1024,
                                     key_->publicKey.data(), out.data(), &length),
                  0u);
        out.resize(length);
        EXPECT_EQ(out, data);
    }
}

class KeyFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = std::string(ZOBRIX_BINARY_DIR) + "/keyfile_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Saving refuses an existing file, so leftovers of a broken-off run would make the first
        // save fail.
        for (const char* ext : {".pub", ".key", ".cert"}) std::remove((base_ + ext).c_str());
    }
    void TearDown() override {
        for (const char* ext : {".pub", ".key", ".cert"}) std::remove((base_ + ext).c_str());
    }
    std::string base_;
};

TEST_F(KeyFiles, RoundTripOwnerOnlyAndNeverReplaced) {
    test::TestKey fixture = test::loadFixtureKey("root.key");
    RsaKeyPair key;
    std::string error;
    ASSERT_TRUE(loadPrivateKey(std::string(ZOBRIX_SOURCE_DIR) + "/tests/crypto/fixtures/root.key",
                               key, error))
        << error;
    EXPECT_EQ(Bytes(key.publicKey.begin(), key.publicKey.end()), fixture.publicKey);
    ASSERT_TRUE(savePrivateKey(base_ + ".key", key, error)) << error;
    ASSERT_TRUE(savePublicKey(base_ + ".pub", key, error)) << error;

    struct stat info;
    ASSERT_EQ(stat((base_ + ".key").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    RsaKeyPair back;
    ASSERT_TRUE(loadPrivateKey(base_ + ".key", back, error)) << error;
    EXPECT_EQ(back.d, key.d);
    EXPECT_EQ(back.p, key.p);
    std::array<uint8_t, 258> pub{};
    ASSERT_TRUE(loadPublicKey(base_ + ".pub", pub, error)) << error;
    EXPECT_EQ(pub, key.publicKey);

    EXPECT_FALSE(savePrivateKey(base_ + ".key", key, error));
    EXPECT_FALSE(savePublicKey(base_ + ".pub", key, error));
}

TEST_F(KeyFiles, RejectsWrongFiles) {
    std::string error;
    RsaKeyPair key;
    std::array<uint8_t, 258> pub{};
    std::array<uint8_t, 384> cert{};
    {
        // Each stream is a temporary that closes at the end of its statement, so the bytes are
        // written out before the loads below. The public key file is one byte short of 258 and the
        // certificate one byte over 384.
        std::ofstream(base_ + ".key", std::ios::binary) << std::string(522, 'x');
        std::ofstream(base_ + ".pub", std::ios::binary) << std::string(257, 'x');
        std::ofstream(base_ + ".cert", std::ios::binary) << std::string(385, 'x');
    }
    EXPECT_FALSE(loadPrivateKey(base_ + ".key", key, error));
    EXPECT_FALSE(loadPublicKey(base_ + ".pub", pub, error));
    EXPECT_FALSE(loadCertificate(base_ + ".cert", cert, error));
    EXPECT_FALSE(loadPrivateKey(base_ + ".missing", key, error));
}

TEST(SecureRandom, FillsBuffersDifferently) {
    std::string error;
    // Both buffers start as 64 zeros, so a generator that wrote nothing, or the same bytes twice,
    // would leave them equal.
    Bytes a(64), b(64);
    ASSERT_TRUE(secureRandom(a.data(), a.size(), error)) << error;
    ASSERT_TRUE(secureRandom(b.data(), b.size(), error)) << error;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zbx
