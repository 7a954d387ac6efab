// Certificates and signature blocks made by the writer are accepted by the
// reader's check, and only for the right root key and the right bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "crypto/signature_check.h"
#include "tests/crypto/openssl_oracle.h"
#include "writer/crypto_keys.h"
#include "writer/crypto_signing.h"

namespace zbx {
namespace {

using test::Bytes;

// The smallest engine link the signature check can run with: it has no output file, answers
// progress with a constant and keeps the last error in a public member for the tests to read.
class NullLink final : public EngineLink {
  public:
    EngineError error() const override { return error_; }
    void setError(EngineError code) override { error_ = code; }
    int reportProgress() override { return 1; }
    bool noWrite() const override { return true; }
    FileHandle outputFile() const override { return kInvalidFile; }
    EngineError error_ = 0;
};

class Signing : public ::testing::Test {
  protected:
    // Runs once for the whole suite because RSA key generation is slow. The root key comes from a
    // fixture file, while the signer's pair is new in every run, so no test may depend on its
    // bytes.
    static void SetUpTestSuite() {
        root_ = new RsaKeyPair();
        signer_ = new RsaKeyPair();
        std::string error;
        ASSERT_TRUE(loadPrivateKey(
            std::string(ZOBRIX_SOURCE_DIR) + "/tests/crypto/fixtures/root.key", *root_, error))
            << error;
        ASSERT_TRUE(generateKeyPair(*signer_, error)) << error;
    }
    static void TearDownTestSuite() {
        delete root_;
        delete signer_;
    }
    void SetUp() override {
        // The test's name is part of the path, so tests running at the same time do not overwrite
        // each other's file.
        path_ = std::string(ZOBRIX_BINARY_DIR) + "/signing_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    }
    void TearDown() override { std::remove(path_.c_str()); }

    std::array<uint8_t, 384> certificate(const std::string& name) {
        std::array<uint8_t, 384> cert{};
        std::string error;
        EXPECT_TRUE(makeCertificate(*root_, signer_->publicKey, name, cert, error)) << error;
        return cert;
    }

    // Writes prefix + block made by the maker; returns the check's result.
    int signAndVerify(const Bytes& prefix, SignatureDigest digest, const uint8_t* rootKey,
                      SignatureResult* result, NullLink* link, size_t tamperAt = SIZE_MAX) {
        {
            // The inner scope closes the stream, so the bytes are on disk before the maker opens
            // the same path.
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(prefix.data()), long(prefix.size()));
        }
        std::vector<uint8_t> block;
        std::string error;
        SignatureBlockMaker maker =
            makeSignatureBlockMaker(*signer_, certificate("Signer"), digest);
        EXPECT_TRUE(maker(path_, prefix.size(), block, error)) << error;
        Bytes file = prefix;
        // The change comes after signing and before the block is appended, so it can only hit
        // signed data and never the block itself.
        if (tamperAt < file.size()) file[tamperAt] ^= 0x80;
        file.insert(file.end(), block.begin(), block.end());
        {
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.data()), long(file.size()));
        }
        std::vector<uint8_t> buffer(65536);
        EntryDecodeState state{};
        HostCallbacks callbacks{};
        uint32_t setting = 0;
        // The check works through pointers to these locals, so they have to outlive the call
        // below. The root key is passed in, which lets a test offer the wrong one.
        SignatureCheckLink check{link, &state, &callbacks, 0, nullptr, &setting, rootKey};
        return verifyArchiveSignature(check, path_.c_str(), prefix.size(), buffer.data(), result);
    }

    static RsaKeyPair* root_;
    static RsaKeyPair* signer_;
    std::string path_;
};
RsaKeyPair* Signing::root_ = nullptr;
RsaKeyPair* Signing::signer_ = nullptr;

TEST_F(Signing, CertificateOpensWithTheRootKey) {
    std::array<uint8_t, 258> key{};
    std::string name, error;
    ASSERT_TRUE(
        readCertificate(certificate("Zobrix Test"), root_->publicKey.data(), key, name, error))
        << error;
    EXPECT_EQ(key, signer_->publicKey);
    EXPECT_EQ(name, "Zobrix Test");
    // The signer's own public key must not open the certificate, because only the root key signed
    // it.
    EXPECT_FALSE(
        readCertificate(certificate("Zobrix Test"), signer_->publicKey.data(), key, name, error));
}

TEST_F(Signing, SignerNameLimits) {
    std::array<uint8_t, 384> cert{};
    std::string error;
    // A name may have 1 to 92 bytes. The embedded zero below needs the explicit length 3, or the
    // string would be just "a" and pass.
    EXPECT_TRUE(makeCertificate(*root_, signer_->publicKey, std::string(92, 'n'), cert, error));
    EXPECT_FALSE(makeCertificate(*root_, signer_->publicKey, std::string(93, 'n'), cert, error));
    EXPECT_FALSE(makeCertificate(*root_, signer_->publicKey, "", cert, error));
    EXPECT_FALSE(makeCertificate(*root_, signer_->publicKey, std::string("a\0b", 3), cert, error));
}

TEST_F(Signing, BlocksOfEveryDigestVerify) {
    // Longer than two of the 65536-byte buffers (150000 = 2 * 65536 + 18928), so the digest has to
    // be carried across several reads.
    Bytes prefix = test::randomBytes(150000, 12);
    for (SignatureDigest d :
         {SignatureDigest::kSha512, SignatureDigest::kSha256, SignatureDigest::kMd5}) {
        SCOPED_TRACE(int(d));
        SignatureResult result{};
        NullLink link;
        ASSERT_EQ(signAndVerify(prefix, d, root_->publicKey.data(), &result, &link), 1)
            << link.error_;
        EXPECT_EQ(result.valid, 1u);
        EXPECT_STREQ(result.signer, "Signer");
        EXPECT_NE(result.signingTime, 0u);
    }
}

TEST_F(Signing, TamperedPrefixOrOtherRootFails) {
    Bytes prefix = test::randomBytes(5000, 13);
    SignatureResult result{};
    NullLink link;
    // 4999 is the last of the 5000 bytes, which shows that the signed range reaches right up to
    // the block.
    EXPECT_EQ(signAndVerify(prefix, SignatureDigest::kSha512, root_->publicKey.data(), &result,
                            &link, 4999),
              0);
    EXPECT_EQ(link.error_, uint32_t(kErrSignatureMismatch));
    // A separate link, so the error of the first check cannot be mistaken for the second one's.
    // With the wrong root the failure is a different code, as the certificate cannot be decoded at
    // all.
    NullLink other;
    EXPECT_EQ(
        signAndVerify(prefix, SignatureDigest::kSha512, signer_->publicKey.data(), &result, &other),
        0);
    EXPECT_EQ(other.error_, uint32_t(kErrSignatureUndecodable2));
}

TEST(SignatureDigestNames, Parse) {
    SignatureDigest d;
    EXPECT_TRUE(parseSignatureDigest("md5", d));
    EXPECT_EQ(d, SignatureDigest::kMd5);
    EXPECT_TRUE(parseSignatureDigest("sha256", d));
    EXPECT_EQ(d, SignatureDigest::kSha256);
    EXPECT_TRUE(parseSignatureDigest("sha512", d));
    EXPECT_EQ(d, SignatureDigest::kSha512);
    EXPECT_FALSE(parseSignatureDigest("sha1", d));
}

}  // namespace
}  // namespace zbx
