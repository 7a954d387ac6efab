// Blowfish and AES: published vectors, the archive's byte order, the
// password key derivations, and random data against OpenSSL.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "crypto/aes.h"
#include "crypto/aes_encrypt.h"
#include "crypto/aes_hardware.h"
#include "crypto/blowfish.h"
#include "crypto/md5.h"
#include "crypto/password_cipher.h"
#include "crypto/sha256.h"
#include "tests/crypto/openssl_oracle.h"

namespace zbx {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;

// Reverses the bytes of every 32-bit word: big-endian halves <-> the
// archive's little-endian halves.
Bytes swapWords(Bytes b) {
    // Only whole words are reversed: 01 02 03 04 becomes 04 03 02 01, and a tail of one to three
    // bytes stays as it is. Applying the swap twice restores the input, so one function serves
    // both directions.
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
    }
    return b;
}

// Hex text, one 8-byte block each for plain and cipher, most significant byte first.
struct BlowfishVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's published ECB test set (halves big-endian).
const BlowfishVector kBlowfishVectors[] = {
    {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
    {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
    {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
    {"1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
    {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
};

// Needs at + 4 <= b.size(). The casts come before the shifts because a plain byte would promote to
// int, and 0x80 or more shifted by 24 does not fit there.
uint32_t be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Works on the two halves as numbers, so no byte order of the archive is involved. Decryption
// starts from the halves that encryption left in l and r, which makes it a round trip as well as a
// check against the table.
TEST(Blowfish, PublishedVectors) {
    for (const auto& v : kBlowfishVectors) {
        SCOPED_TRACE(v.key);
        Bytes key = fromHex(v.key), plain = fromHex(v.plain), cipher = fromHex(v.cipher);
        BlowfishContext context;
        blowfishSetKey(&context, key.data(), uint32_t(key.size()));
        uint32_t l = be32(plain, 0), r = be32(plain, 4);
        blowfishEncryptBlock(&context, &l, &r);
        EXPECT_EQ(l, be32(cipher, 0));
        EXPECT_EQ(r, be32(cipher, 4));
        blowfishDecryptBlock(&context, &l, &r);
        EXPECT_EQ(l, be32(plain, 0));
        EXPECT_EQ(r, be32(plain, 4));
    }
}

// The same vectors through the buffer functions, which take bytes instead of halves. The published
// block 0123456789abcdef is held as 67452301efcdab89: each half is reversed by itself and the left
// half stays first.
TEST(Blowfish, ArchiveByteOrderIsLittleEndianHalvesLeftFirst) {
    for (const auto& v : kBlowfishVectors) {
        SCOPED_TRACE(v.key);
        Bytes key = fromHex(v.key);
        BlowfishContext context;
        blowfishSetKey(&context, key.data(), uint32_t(key.size()));
        Bytes stored = swapWords(fromHex(v.cipher));
        // Works in place; the encryption below then takes the plaintext left in the same buffer
        // and must bring back the stored form.
        blowfishDecrypt(stored.data(), uint32_t(stored.size()), &context);
        EXPECT_EQ(toHex(stored), toHex(swapWords(fromHex(v.plain))));
        blowfishEncrypt(stored.data(), uint32_t(stored.size()), &context);
        EXPECT_EQ(toHex(stored), toHex(swapWords(fromHex(v.cipher))));
    }
}

TEST(Blowfish, RandomKeysAndDataAgainstOpenSsl) {
    std::mt19937 generator(99);
    for (int round = 0; round < 200; ++round) {
        // Key lengths run from 1 to 56 bytes, Blowfish's full range. The seed is fixed, but the
        // two generator calls in one argument list may run in either order, so the cases can
        // differ between compilers.
        Bytes key = test::randomBytes(1 + generator() % 56, generator());
        // Whole blocks only, 8 to 512 bytes, since the OpenSSL helper handles nothing shorter than
        // a block.
        Bytes data = test::randomBytes(8 * (1 + generator() % 64), generator());
        BlowfishContext context;
        blowfishSetKey(&context, key.data(), uint32_t(key.size()));
        // OpenSSL reads each half big-endian, so the data is swapped on the way in and the result
        // swapped back before it is compared with the archive's order.
        Bytes expected = swapWords(test::opensslBlowfish(key, swapWords(data), true));
        Bytes buffer = data;
        blowfishEncrypt(buffer.data(), uint32_t(buffer.size()), &context);
        ASSERT_EQ(toHex(buffer), toHex(expected)) << "key length " << key.size();
        blowfishDecrypt(buffer.data(), uint32_t(buffer.size()), &context);
        ASSERT_EQ(toHex(buffer), toHex(data));
    }
}

TEST(Blowfish, PasswordKeyIsMd5OfAtMost260Bytes) {
    std::string password(270, 'x');
    // A running alphabet instead of one repeated letter, so a key taken from the wrong part of the
    // password would show up as well as one of the wrong length.
    for (size_t i = 0; i < password.size(); ++i) password[i] = char('a' + i % 26);
    Bytes data = test::randomBytes(64, 3);

    // OpenSSL with the MD5 of the first 260 bytes as the 16-byte key.
    Bytes first260(password.begin(), password.begin() + 260);
    Bytes key = test::opensslDigest("MD5", first260);
    // The random data plays the ciphertext here: both sides decrypt it, and equal output means
    // equal keys.
    Bytes expected = swapWords(test::opensslBlowfish(key, swapWords(data), false));

    BlowfishContext context;
    blowfishKeyFromPassword(&context, password.data(), uint32_t(password.size()));
    Bytes buffer = data;
    blowfishDecrypt(buffer.data(), uint32_t(buffer.size()), &context);
    EXPECT_EQ(toHex(buffer), toHex(expected));

    // Bytes 261..270 make no difference; byte 260 does.
    BlowfishContext same, shorter;
    blowfishKeyFromPassword(&same, password.data(), 260);
    blowfishKeyFromPassword(&shorter, password.data(), 259);
    // Compares the whole key schedules, which holds only while the key set-up determines every
    // byte of the context; a member left unset would make equal passwords look different.
    EXPECT_EQ(memcmp(&same, &context, sizeof context), 0);
    EXPECT_NE(memcmp(&shorter, &context, sizeof context), 0);
}

// The length is rounded up to whole blocks, so the buffer must have room up to the next multiple
// of 8: a call with 13 also changes bytes 13 to 15.
TEST(Blowfish, PartialLastBlockIsDecryptedWhole) {
    BlowfishContext context;
    blowfishKeyFromPassword(&context, "pw", 2);
    Bytes data = test::randomBytes(16, 5), buffer = data;
    blowfishDecrypt(buffer.data(), 13, &context);  // ceil(13 / 8) = 2 blocks
    Bytes whole = data;
    blowfishDecrypt(whole.data(), 16, &context);
    EXPECT_EQ(toHex(buffer), toHex(whole));
}

// Hex text: a key of 16, 24 or 32 bytes and one 16-byte block each way. It must be lowercase,
// because the results are compared as text with the output of toHex.
struct AesVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS 197 appendices B and C.
const AesVector kAesVectors[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(Aes, Fips197Vectors) {
    for (const auto& v : kAesVectors) {
        SCOPED_TRACE(v.key);
        Bytes key = fromHex(v.key);
        AesDecryptContext decrypt;
        ASSERT_EQ(aesDecryptKeyFromBytes(&decrypt, key.data(), uint32_t(key.size())), 1);
        // AES rounds follow from the key size: 16 / 4 + 6 = 10, 24 gives 12 and 32 gives 14.
        EXPECT_EQ(decrypt.rounds, key.size() / 4 + 6);
        Bytes block = fromHex(v.cipher);
        aesDecrypt(block.data(), 16, &decrypt);
        EXPECT_EQ(toHex(block), v.plain);

        AesEncryptContext encrypt;
        ASSERT_EQ(aesEncryptKeySetup(&encrypt, key.data(), uint32_t(key.size())), 1);
        // The block still holds the plaintext from the decryption above, so this must lead back to
        // the ciphertext of the table.
        aesEncrypt(block.data(), 16, &encrypt);
        EXPECT_EQ(toHex(block), v.cipher);
    }
}

TEST(Aes, RejectsOtherKeySizes) {
    // As long as the largest size tried, so each size passed below stays within the array.
    uint8_t key[40] = {0};
    AesDecryptContext decrypt;
    AesEncryptContext encrypt;
    for (uint32_t size : {0u, 8u, 15u, 17u, 20u, 31u, 33u, 40u}) {
        EXPECT_EQ(aesDecryptKeyFromBytes(&decrypt, key, size), 0) << size;
        // The context starts out uninitialised, so a rejected key must itself clear this field; it
        // cannot rely on the caller having done so.
        EXPECT_EQ(decrypt.forDecryption, 0u);
        EXPECT_EQ(aesEncryptKeySetup(&encrypt, key, size), 0) << size;
    }
}

TEST(Aes, RandomKeysAndDataAgainstOpenSsl) {
    std::mt19937 generator(2024);
    for (int round = 0; round < 300; ++round) {
        // Cycles through 16, 24 and 32 bytes, 100 rounds of each.
        size_t keySize = 16 + 8 * (round % 3);
        Bytes key = test::randomBytes(keySize, generator());
        // From 1 to 80 whole blocks, because OpenSSL runs without padding.
        Bytes data = test::randomBytes(16 * (1 + generator() % 80), generator());
        Bytes cipher = test::opensslAes(key, data, true);

        AesDecryptContext decrypt;
        ASSERT_EQ(aesDecryptKeyFromBytes(&decrypt, key.data(), uint32_t(keySize)), 1);
        Bytes buffer = cipher;
        aesDecrypt(buffer.data(), uint32_t(buffer.size()), &decrypt);
        ASSERT_EQ(toHex(buffer), toHex(data)) << "key size " << keySize;

        AesEncryptContext encrypt;
        ASSERT_EQ(aesEncryptKeySetup(&encrypt, key.data(), uint32_t(keySize)), 1);
        aesEncrypt(buffer.data(), uint32_t(buffer.size()), &encrypt);
        ASSERT_EQ(toHex(buffer), toHex(cipher));
    }
}

// The AES instructions and the table code agree on every length around the
// eight-block groups of the fast path, both key sizes, and the vectors.
TEST(Aes, HardwareAndTableCodeAgree) {
    // The processor decides at run time; without the instructions both runs below would take the
    // table code and prove nothing.
    if (!aesHardwareReady()) GTEST_SKIP() << "no AES instructions on this processor";
    std::mt19937 generator(77);
    for (size_t keySize : {16u, 24u, 32u}) {
        for (uint32_t length : {1u, 16u, 17u, 112u, 127u, 128u, 129u, 144u, 255u, 256u, 1040u}) {
            SCOPED_TRACE(testing::Message() << "key " << keySize << " length " << length);
            Bytes key = test::randomBytes(keySize, generator());
            // Rounded up to whole blocks, since a partial last block is processed whole: length 17
            // needs (17 + 15) / 16 * 16 = 32 bytes. Around the group of eight, 127 and 128 both
            // make 8 blocks and 129 makes 9.
            Bytes data = test::randomBytes((length + 15) / 16 * 16, generator());
            AesDecryptContext context;
            ASSERT_EQ(aesDecryptKeyFromBytes(&context, key.data(), uint32_t(keySize)), 1);
            Bytes fast = data, table = data;
            aesDecrypt(fast.data(), length, &context);
            // The switch takes no context, so it applies to all AES calls from here on. The same
            // context is used for both runs, which means one key set-up must serve either code
            // path.
            aesUseCpuExtensions(0);
            EXPECT_EQ(aesHardwareReady(), 0);
            aesDecrypt(table.data(), length, &context);
            // Switched back on before the ASSERT below, which leaves the test on failure and would
            // otherwise leave later tests on the table code. The next round of the loop needs it
            // on too.
            aesUseCpuExtensions(1);
            ASSERT_EQ(toHex(fast), toHex(table));
            Bytes plain = data;
            AesEncryptContext encrypt;
            ASSERT_EQ(aesEncryptKeySetup(&encrypt, key.data(), uint32_t(keySize)), 1);
            // Takes the full buffer, not length, because the decryption changed whole blocks;
            // encrypting them must return the original data.
            aesEncrypt(fast.data(), uint32_t(fast.size()), &encrypt);
            EXPECT_EQ(toHex(fast), toHex(plain));
        }
    }
}

// type selects how aesKeySetup turns the password into a key: 1 is compared with MD5, 2 with
// SHA-256. name only labels a failure.
struct PasswordCase {
    const char* name;
    std::string password;
    int type;
};

// Key of each case as the format defines it, computed with OpenSSL.
Bytes expectedKey(const PasswordCase& c) {
    Bytes bytes(c.password.begin(), c.password.end());
    // The type is tested before the empty password, so type 1 hashes even an empty one. MD5 gives
    // 16 bytes, for which opensslAes picks AES-128; the 32-byte keys of type 2 select AES-256.
    if (c.type == 1) return test::opensslDigest("MD5", bytes);
    if (c.password.empty()) return Bytes(32, 0);
    return test::opensslDigest("SHA256", bytes);
}

TEST(Aes, PasswordKeys) {
    const PasswordCase cases[] = {
        {"type 1", "secret", 1},
        {"type 2", "secret", 2},
        {"type 1 empty: MD5 of nothing", "", 1},
        {"type 2 empty: all-zero key", "", 2},
        {"type 1 uses every byte of a long password", std::string(270, 'q') + "z", 1},
        {"type 2 uses every byte of a long password", std::string(270, 'q') + "z", 2},
    };
    Bytes data = test::randomBytes(16 * 5, 11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // OpenSSL encrypts under the expected key and aesKeySetup gets only the password, so the
        // data comes back only if both arrive at the same key. The 271-byte cases rule out a cut
        // at 260 bytes as Blowfish has it.
        Bytes cipher = test::opensslAes(expectedKey(c), data, true);
        AesDecryptContext context;
        ASSERT_EQ(aesKeySetup(&context, c.password.data(), uint32_t(c.password.size()), c.type), 1);
        aesDecrypt(cipher.data(), uint32_t(cipher.size()), &context);
        EXPECT_EQ(toHex(cipher), toHex(data));
    }
}

// The two passwords are equal in their first 270 bytes, so different round keys show that byte 271
// takes part.
TEST(Aes, LongPasswordDiffersInTheLastByte) {
    std::string a(271, 'q'), b = a;
    b.back() = 'r';
    AesDecryptContext ca, cb;
    ASSERT_EQ(aesKeySetup(&ca, a.data(), uint32_t(a.size()), 2), 1);
    ASSERT_EQ(aesKeySetup(&cb, b.data(), uint32_t(b.size()), 2), 1);
    EXPECT_NE(memcmp(ca.roundKeys, cb.roundKeys, sizeof ca.roundKeys), 0);
}

// A caller that overlooks the failed set-up must get its buffer back unchanged, not decrypted with
// whatever the uninitialised context held.
TEST(Aes, UnknownTypeFailsAndDecryptsNothing) {
    AesDecryptContext context;
    EXPECT_EQ(aesKeySetup(&context, "pw", 2, 3), 0);
    EXPECT_EQ(aesKeySetup(&context, "pw", 2, 0), 0);
    Bytes data = test::randomBytes(32, 1), buffer = data;
    aesDecrypt(buffer.data(), 32, &context);
    EXPECT_EQ(toHex(buffer), toHex(data));
}

TEST(Aes, PartialLastBlockIsDecryptedWhole) {
    AesDecryptContext context;
    ASSERT_EQ(aesKeySetup(&context, "pw", 2, 1), 1);
    Bytes data = test::randomBytes(32, 9), part = data, whole = data;
    // 17 bytes round up to two blocks, so this must change all 32 bytes just as the full call
    // does.
    aesDecrypt(part.data(), 17, &context);
    aesDecrypt(whole.data(), 32, &context);
    EXPECT_EQ(toHex(part), toHex(whole));
}

TEST(SecureWipe, ClearsEveryByte) {
    // 300 is not a multiple of 8 or 16, so a wipe that works in larger units must also clear the
    // tail.
    Bytes secret = test::randomBytes(300, 4);
    secureWipe(secret.data(), secret.size());
    for (uint8_t b : secret) ASSERT_EQ(b, 0);
    // A null pointer must be ignored even with a length that is not zero.
    secureWipe(nullptr, 10);  // harmless
}

}  // namespace
}  // namespace zbx
