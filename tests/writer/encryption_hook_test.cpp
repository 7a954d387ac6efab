// The writer's encryption hooks produce what the reader's key derivation
// and ciphers undo, and what OpenSSL computes for the same keys.
#include <gtest/gtest.h>

#include "crypto/password_cipher.h"
#include "tests/crypto/openssl_oracle.h"
#include "writer/crypto_writer.h"

namespace zbx {
namespace {

using test::Bytes;

// Sets up the entry cipher through the hook, encrypts one buffer in place, then checks it two
// ways: against OpenSSL with a key derived here, and by decrypting with the reader's own code. A
// mistake shared by writer and reader would pass the second check but not the first.
TEST(EntryEncryptionHook, KindsFlagsAndKeys) {
    struct Case {
        const char* name;
        EntryEncryption kind;
        std::string password;
        uint32_t flag;
        int type;
    };
    const Case cases[] = {
        {"aes128", EntryEncryption::kAes128, "file pw", 0x0002, 1},
        {"aes256", EntryEncryption::kAes256, "file pw", 0x1000, 2},
        {"aes256 empty password", EntryEncryption::kAes256, "", 0x1000, 2},
        {"aes128 empty password", EntryEncryption::kAes128, "", 0x0002, 1},
        {"aes256 271 bytes", EntryEncryption::kAes256, std::string(271, 'k'), 0x1000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriterCrypto crypto;
        std::string error;
        // With nullptr for the archive password only the entry hook is set, and encryptHeader
        // stays empty.
        ASSERT_TRUE(setWriterEncryption(crypto, c.kind, c.password, nullptr, error)) << error;
        ASSERT_TRUE(bool(crypto.entryCipher));
        EXPECT_FALSE(bool(crypto.encryptHeader));
        uint32_t flag = 0;
        auto cipher = crypto.entryCipher("dir\\file.txt", flag, error);
        ASSERT_TRUE(cipher);
        EXPECT_EQ(flag, c.flag);
        // 640 bytes are whole 16-byte AES blocks, so encrypting in place needs no padding; data
        // keeps the plain bytes for both comparisons.
        Bytes data = test::randomBytes(16 * 40, 3), buffer = data;
        cipher->encrypt(buffer.data(), buffer.size());

        Bytes keySource(c.password.begin(), c.password.end());
        // For a password that is not empty, type 1 takes the 16 bytes of MD5 as an AES-128 key and
        // type 2 the 32 bytes of SHA-256 as an AES-256 key.
        Bytes key = c.type == 1          ? test::opensslDigest("MD5", keySource)
                    : c.password.empty() ? Bytes(32, 0)
                                         : test::opensslDigest("SHA256", keySource);
        EXPECT_EQ(test::toHex(buffer), test::toHex(test::opensslAes(key, data, true)));

        AesDecryptContext context;
        ASSERT_EQ(aesKeySetup(&context, c.password.data(), uint32_t(c.password.size()), c.type), 1);
        aesDecrypt(buffer.data(), uint32_t(buffer.size()), &context);
        EXPECT_EQ(buffer, data);
    }
}

TEST(HeaderEncryptionHook, PadsToEightAndDecryptsWithTheArchivePassword) {
    const std::string password(270, 'h');  // only the first 260 bytes key Blowfish
    WriterCrypto crypto;
    std::string error;
    ASSERT_TRUE(setWriterEncryption(crypto, EntryEncryption::kNone, "", &password, error)) << error;
    EXPECT_FALSE(bool(crypto.entryCipher));
    ASSERT_TRUE(bool(crypto.encryptHeader));
    // 29 bytes are no multiple of Blowfish's 8-byte block, so the hook has to grow the vector by 3
    // zeros to 32; the last two checks look at both parts.
    Bytes header = test::randomBytes(29, 8), buffer = header;
    ASSERT_TRUE(crypto.encryptHeader(buffer, error));
    ASSERT_EQ(buffer.size(), 32u);
    BlowfishContext context;
    // Keying with the cut password opens the header only if the writer also dropped bytes 261 to
    // 270.
    std::string first260 = password.substr(0, 260);
    blowfishKeyFromPassword(&context, first260.data(), uint32_t(first260.size()));
    blowfishDecrypt(buffer.data(), uint32_t(buffer.size()), &context);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 29), header);
    EXPECT_EQ(Bytes(buffer.begin() + 29, buffer.end()), Bytes(3, 0));
}

TEST(EncryptionHooks, RefuseOverlongPasswordsAndUnknownNames) {
    WriterCrypto crypto;
    // One byte more than the 271 accepted for AES above; the entry password and the archive
    // password are both refused at this length.
    std::string error, longPassword(272, 'x');
    EXPECT_FALSE(
        setWriterEncryption(crypto, EntryEncryption::kAes256, longPassword, nullptr, error));
    EXPECT_FALSE(setWriterEncryption(crypto, EntryEncryption::kNone, "", &longPassword, error));
    EntryEncryption kind;
    EXPECT_TRUE(parseEntryEncryption("aes128", kind));
    EXPECT_EQ(kind, EntryEncryption::kAes128);
    EXPECT_TRUE(parseEntryEncryption("aes256", kind));
    EXPECT_EQ(kind, EntryEncryption::kAes256);
    EXPECT_FALSE(parseEntryEncryption("aes192", kind));
}

}  // namespace
}  // namespace zbx
