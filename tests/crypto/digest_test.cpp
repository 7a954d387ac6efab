// MD5, SHA-256, SHA-512: published vectors, then random data and random
// update splits against OpenSSL.
#include <gtest/gtest.h>

#include <random>

#include "crypto/md5.h"
#include "crypto/sha256.h"
#include "crypto/sha512.h"
#include "tests/crypto/openssl_oracle.h"

namespace zbx {
namespace {

using test::Bytes;

// The order matters to the random test, which adds the value (0, 1, 2) to its seed.
enum class Algorithm { kMd5, kSha256, kSha512 };

// The names are those OpenSSL's digest lookup accepts; whatever is not MD5 or SHA-256 is taken as
// SHA-512.
const char* opensslName(Algorithm a) {
    return a == Algorithm::kMd5 ? "MD5" : a == Algorithm::kSha256 ? "SHA256" : "SHA512";
}

// Hashes `data` fed in pieces of the given sizes (cycled).
Bytes ours(Algorithm a, const Bytes& data, const std::vector<size_t>& pieces = {}) {
    // All three contexts are set up, but only the chosen one receives data and is finished.
    // Without pieces the data goes in as one update; empty data gets no update at all, only init
    // and final.
    Md5Context m;
    Sha256Context s2;
    Sha512Context s5;
    md5Init(&m);
    sha256Init(&s2);
    sha512Init(&s5);
    size_t at = 0, piece = 0;
    while (at < data.size()) {
        // With pieces {7, 300}, 10 bytes go in as 7 and then 300 cut down to 3. The sizes must not
        // all be zero, or the loop would never advance.
        size_t take = pieces.empty() ? data.size() : pieces[piece++ % pieces.size()];
        if (take > data.size() - at) take = data.size() - at;
        if (a == Algorithm::kMd5) md5Update(&m, data.data() + at, take);
        if (a == Algorithm::kSha256) sha256Update(&s2, data.data() + at, take);
        if (a == Algorithm::kSha512) sha512Update(&s5, data.data() + at, take);
        at += take;
    }
    // Room for the longest digest, SHA-512's 64 bytes; the shorter ones are trimmed so that the
    // hex text has the right length.
    Bytes out(64);
    if (a == Algorithm::kMd5) {
        md5Final(&m, out.data());
        out.resize(16);
    } else if (a == Algorithm::kSha256) {
        sha256Final(&s2, out.data());
        out.resize(32);
    } else {
        sha512Final(&s5, out.data());
    }
    return out;
}

// The hashed input is message repeated repeat times: "1234567890" with 8 gives 80 characters, and
// the million-letter vectors need just one letter here. digest is lowercase hex, as toHex writes
// it.
struct Vector {
    Algorithm algorithm;
    std::string message;
    size_t repeat;
    const char* digest;
};

const Vector kVectors[] = {
    // RFC 1321 appendix A.5
    {Algorithm::kMd5, "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
    {Algorithm::kMd5, "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
    {Algorithm::kMd5, "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
    {Algorithm::kMd5, "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
    {Algorithm::kMd5, "abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b"},
    {Algorithm::kMd5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1,
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {Algorithm::kMd5, "1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
    // FIPS 180-2 appendix B
    {Algorithm::kSha256, "abc", 1,
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {Algorithm::kSha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {Algorithm::kSha256, "a", 1000000,
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {Algorithm::kSha256, "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    // FIPS 180-2 appendix C
    {Algorithm::kSha512, "abc", 1,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3"
     "feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {Algorithm::kSha512,
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
     "opqrsmnopqrstnopqrstu",
     1,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4"
     "b5433ac7d329eeb6dd26545e96e55b874be909"},
    {Algorithm::kSha512, "a", 1000000,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce5"
     "77c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    {Algorithm::kSha512, "", 1,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d287"
     "7eec2f63b931bd47417a81a538327af927da3e"},
};

TEST(Digest, PublishedVectors) {
    for (const Vector& v : kVectors) {
        Bytes message;
        for (size_t i = 0; i < v.repeat; ++i)
            message.insert(message.end(), v.message.begin(), v.message.end());
        SCOPED_TRACE(std::string(opensslName(v.algorithm)) + " of \"" + v.message + "\" x" +
                     std::to_string(v.repeat));
        // One update first, then pieces around the block sizes, 64 bytes for MD5 and SHA-256 and
        // 128 for SHA-512. For a 64-byte block, pieces 1 and 63 fill it exactly, 64 passes as a
        // whole block, and 65 leaves one byte waiting for the next update.
        EXPECT_EQ(test::toHex(ours(v.algorithm, message)), v.digest);
        // The same through small, odd-sized updates.
        EXPECT_EQ(test::toHex(ours(v.algorithm, message, {1, 63, 64, 65, 127, 128, 129})),
                  v.digest);
    }
}

// The three calls share one output buffer, so only the first 16 or 32 bytes count for the shorter
// digests; the rest is left over or unset.
TEST(Digest, OneShotMatchesContext) {
    Bytes data = test::randomBytes(1000, 7);
    uint8_t out[64];
    md5(data.data(), data.size(), out);
    EXPECT_EQ(test::toHex(out, 16), test::toHex(ours(Algorithm::kMd5, data)));
    sha256(data.data(), data.size(), out);
    EXPECT_EQ(test::toHex(out, 32), test::toHex(ours(Algorithm::kSha256, data)));
    sha512(data.data(), data.size(), out);
    EXPECT_EQ(test::toHex(out, 64), test::toHex(ours(Algorithm::kSha512, data)));
}

// The context holds message bytes and chaining state, so final must leave zeros in the whole
// struct, padding included.
TEST(Digest, FinalWipesContext) {
    Sha512Context c;
    sha512Init(&c);
    sha512Update(&c, "secret password", 15);
    uint8_t out[64];
    sha512Final(&c, out);
    // Reading an object through a byte pointer is allowed by the aliasing rules, so the struct can
    // be checked without knowing its members.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c);
    for (size_t i = 0; i < sizeof c; ++i) ASSERT_EQ(raw[i], 0) << i;
}

// Carries no state; it only ties the algorithm parameter to the test below.
class DigestAgainstOpenSsl : public ::testing::TestWithParam<Algorithm> {};

TEST_P(DigestAgainstOpenSsl, RandomLengthsAndSplits) {
    std::mt19937 generator(1234 + int(GetParam()));
    // Every length around the padding boundaries, then random ones.
    std::vector<size_t> lengths;
    // 0 to 300 passes the end of four 64-byte blocks and of two 128-byte blocks (both 256), so
    // each possible fill of the last block occurs.
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (int i = 0; i < 60; ++i) lengths.push_back(generator() % 200000);
    for (size_t n : lengths) {
        Bytes data = test::randomBytes(n, uint32_t(n * 31 + 5));
        // Two sizes used in turn, 1 to 200 and 1 to 5000. The 1 + keeps them above zero, which the
        // loop in ours needs in order to end.
        std::vector<size_t> pieces = {1 + generator() % 200, 1 + generator() % 5000};
        Bytes expected = test::opensslDigest(opensslName(GetParam()), data);
        ASSERT_EQ(test::toHex(ours(GetParam(), data)), test::toHex(expected)) << "length " << n;
        ASSERT_EQ(test::toHex(ours(GetParam(), data, pieces)), test::toHex(expected))
            << "length " << n << " in pieces";
    }
}

TEST(Digest, EverySha512PathMatchesOpenSsl) {
    // The default path depends on the processor; check the plain code and
    // the AVX2 one without AVX-512 too (where there is no AVX2 these fall
    // back to the plain code).
    for (int use : {0, 2, 1}) {
        // Takes no context, so it selects the code for all SHA-512 calls that follow, until it is
        // set again.
        sha512UseCpuExtensions(use);
        // Padding adds one marker byte and a 16-byte length: 111 + 1 + 16 = 128 still fits one
        // block, while 112 needs a second. 127 to 129 do the same around the block itself.
        for (size_t n : {0u, 1u, 111u, 112u, 127u, 128u, 129u, 1000u, 100000u}) {
            Bytes data = test::randomBytes(n, uint32_t(n + 3));
            EXPECT_EQ(test::toHex(ours(Algorithm::kSha512, data, {7, 300})),
                      test::toHex(test::opensslDigest("SHA512", data)))
                << "length " << n << ", extensions " << use;
        }
    }
    // The loop already ends with 1; setting it again keeps later tests independent of the loop's
    // order.
    sha512UseCpuExtensions(1);
}

// Runs the parameterised test once per algorithm; a new one must be added here as well as to the
// enum.
INSTANTIATE_TEST_SUITE_P(All, DigestAgainstOpenSsl,
                         ::testing::Values(Algorithm::kMd5, Algorithm::kSha256,
                                           Algorithm::kSha512));

}  // namespace
}  // namespace zbx
