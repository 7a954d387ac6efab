// The big-number modular exponentiation and the PKCS #1 v1.5 type 1 checks
// of the public operation, against OpenSSL's BN and private operation.
#include <gtest/gtest.h>

#include <random>

#include "common/engine_types.h"
#include "crypto/bignum.h"
#include "crypto/rsa.h"
#include "tests/crypto/openssl_oracle.h"

namespace zbx {
namespace {

using test::Bytes;
using test::toHex;

// Compares modular exponentiation with OpenSSL's and then drives the public-key decryption built
// for signature pieces. The number tests go through ourModExp, which takes big-endian bytes, sets
// up a Montgomery context and returns 128 bytes, or an empty vector when the modulus is refused,
// so a refusal can't match the oracle. The RsaPiece tests work the other way round: OpenSSL
// applies the private key of a fixture to chosen data or to a crafted block, and the public
// operation must give the data back or name the right status.
Bytes ourModExp(const Bytes& base, const Bytes& exponent, const Bytes& modulus) {
    BigNum b, e, m, r;
    bigFromBytes(&b, base.data(), uint32_t(base.size()));
    bigFromBytes(&e, exponent.data(), uint32_t(exponent.size()));
    bigFromBytes(&m, modulus.data(), uint32_t(modulus.size()));
    Montgomery context;
    if (!montgomerySetup(&context, &m)) return {};
    bigModExp(&r, &b, &e, &context);
    Bytes out(128);
    bigToBytes(&r, out.data(), 128);
    return out;
}

TEST(BigNum, ModExpAgainstOpenSsl) {
    std::mt19937 generator(17);
    const size_t modulusSizes[] = {128, 128, 127, 100, 64, 33, 8, 5, 4};
    for (int round = 0; round < 120; ++round) {
        // Nine sizes and four exponent kinds have no common factor, so 36 rounds meet each pairing
        // once and 120 rounds meet each at least three times. Sizes such as 127, 33 and 5 are not
        // multiples of four.
        size_t size = modulusSizes[round % 9];
        Bytes modulus = test::randomBytes(size, generator());
        // The top bit gives the modulus its full length, and the low bit makes it odd, without
        // which montgomerySetup refuses it.
        modulus[0] |= 0x80;
        modulus.back() |= 1;
        Bytes base = test::randomBytes(size, generator());
        // The modulus has its top bit set, so clearing that bit in a base of equal length is
        // enough to make it smaller.
        base[0] &= 0x7F;  // below the modulus
        Bytes exponent;
        switch (round % 4) {
            case 0:
                exponent = {0x01, 0x00, 0x01};
                break;
            case 1:
                exponent = test::randomBytes(128, generator());
                break;
            case 2:
                exponent = {0x03};
                break;
            default:
                exponent = test::randomBytes(1 + generator() % 20, generator());
                break;
        }
        SCOPED_TRACE("modulus bytes " + std::to_string(size) + " round " + std::to_string(round));
        EXPECT_EQ(toHex(ourModExp(base, exponent, modulus)),
                  toHex(test::opensslModExp(base, exponent, modulus, 128)));
    }
}

TEST(BigNum, EdgeExponentsAndBases) {
    Bytes modulus = test::randomBytes(128, 5);
    modulus[0] |= 0x80;
    modulus.back() |= 1;
    Bytes maxBase = modulus;
    // The modulus is odd, so its last byte is at least 1 and the subtraction needs no borrow. As n
    // - 1 is -1 modulo n, its square must be 1 and its 65537th power n - 1 again.
    maxBase.back() -= 1;  // n - 1
    const Bytes bases[] = {{0}, {1}, {2}, maxBase};
    const Bytes exponents[] = {{0}, {1}, {2}, {0x01, 0x00, 0x01}};
    for (const auto& b : bases) {
        for (const auto& e : exponents) {
            EXPECT_EQ(toHex(ourModExp(b, e, modulus)),
                      toHex(test::opensslModExp(b, e, modulus, 128)))
                << toHex(b).substr(0, 8) << " ^ " << toHex(e);
        }
    }
}

TEST(BigNum, RejectsEvenAndTinyModuli) {
    Montgomery context;
    BigNum n;
    // 1 is odd and is refused for its size; 2, 4 and 1000 are refused as even. 3 is the smallest
    // modulus that passes.
    for (uint32_t v : {0u, 1u, 2u, 4u, 1000u}) {
        bigSetSmall(&n, v);
        EXPECT_EQ(montgomerySetup(&context, &n), 0) << v;
    }
    bigSetSmall(&n, 3);
    EXPECT_EQ(montgomerySetup(&context, &n), 1);
}

TEST(BigNum, BytesRoundTripAndFit) {
    Bytes value = test::randomBytes(128, 8);
    // With a zero top byte the number fits in 127 bytes, and the expected text drops that byte's
    // two hex digits. With a top byte of 1 it needs all 128, and bigToBytes must return 0.
    value[0] = 0;
    BigNum n;
    bigFromBytes(&n, value.data(), 128);
    Bytes out(127);
    ASSERT_EQ(bigToBytes(&n, out.data(), 127), 1);
    EXPECT_EQ(toHex(out), toHex(value).substr(2));
    value[0] = 1;
    bigFromBytes(&n, value.data(), 128);
    EXPECT_EQ(bigToBytes(&n, out.data(), 127), 0);  // does not fit
}

class RsaPiece : public ::testing::Test {
  protected:
    void SetUp() override { key_ = test::loadFixtureKey("root.key"); }

    // Runs one piece through the public operation and replaces output with what came back. The
    // length starts at 0, so a refused piece gives an empty output as long as the call reports no
    // length.
    uint32_t decrypt(const Bytes& piece, Bytes* output) {
        uint8_t out[128];
        uint32_t length = 0;
        uint32_t status = rsaPublicDecrypt(piece.data(), uint32_t(piece.size()),
                                           key_.publicKey.data(), out, &length);
        output->assign(out, out + length);
        return status;
    }

    // A crafted block of 128 bytes: 00 01, `ff` 0xFF bytes, 00, data.
    Bytes block(size_t ff, uint8_t first = 0, uint8_t type = 1, uint8_t separator = 0) {
        // The random fill is seeded with the padding length, so calls with equal ff differ only in
        // the bytes set below. With ff = 8 the separator is at index 10 and 128 - 11 = 117 data
        // bytes follow.
        Bytes b = test::randomBytes(128, uint32_t(ff));
        b[0] = first;
        b[1] = type;
        for (size_t i = 0; i < ff; ++i) b[2 + i] = 0xFF;
        b[2 + ff] = separator;
        return b;
    }

    test::TestKey key_;
};

TEST_F(RsaPiece, ValidPiecesAgainstOpenSslPrivateEncryption) {
    // 117 is the largest piece: 128 bytes less two leading bytes, eight of padding and the
    // separator.
    for (size_t size : {1u, 16u, 68u, 100u, 117u}) {
        Bytes data = test::randomBytes(size, uint32_t(size));
        Bytes output;
        ASSERT_EQ(decrypt(test::privateEncrypt(key_, data), &output), kRsaOk) << size;
        EXPECT_EQ(toHex(output), toHex(data));
    }
}

TEST_F(RsaPiece, BlockTypeOneChecks) {
    struct Case {
        const char* name;
        Bytes block;
        uint32_t status;
        size_t outputSize;
    };
    // Padding fills bytes 2 to 126 and the zero comes last, which leaves no data; an empty result
    // counts as a bad block. In oneByteOut the zero moves to byte 126, and the single byte 0x42 is
    // the data.
    Bytes lastByteSeparator(128, 0xFF);
    lastByteSeparator[0] = 0;
    lastByteSeparator[1] = 1;
    lastByteSeparator[127] = 0;
    Bytes noSeparator(128, 0xFF);
    noSeparator[0] = 0;
    noSeparator[1] = 1;
    Bytes oneByteOut = lastByteSeparator;
    oneByteOut[127] = 0x42;
    oneByteOut[126] = 0;
    const Case cases[] = {
        {"eight 0xFF bytes", block(8), kRsaOk, 128 - 11},
        {"seven 0xFF bytes", block(7), kRsaBadBlock, 0},
        {"no 0xFF byte", block(0), kRsaBadBlock, 0},
        {"first byte not zero", block(8, 0x01), kRsaBadBlock, 0},
        {"block type 2", block(8, 0, 2), kRsaBadBlock, 0},
        {"padding ends in a byte other than zero", block(8, 0, 1, 0x17), kRsaBadBlock, 0},
        {"separator is the last byte", lastByteSeparator, kRsaBadBlock, 0},
        {"no separator", noSeparator, kRsaBadBlock, 0},
        {"separator before the last byte", oneByteOut, kRsaOk, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes output;
        // The raw private operation adds no padding of its own, so the public operation recovers
        // exactly the crafted block and its checks see these bytes.
        EXPECT_EQ(decrypt(test::privateRaw(key_, c.block), &output), c.status);
        EXPECT_EQ(output.size(), c.outputSize);
        if (c.status == kRsaOk) {
            EXPECT_EQ(toHex(output),
                      toHex(Bytes(c.block.end() - long(c.outputSize), c.block.end())));
        }
    }
}

TEST_F(RsaPiece, NumberAndLengthChecks) {
    Bytes output;
    // The public key starts with two bytes for the bit count, and the 128-byte modulus follows at
    // 2 to 129. A piece has to be a number below it, so the modulus itself is already too large.
    Bytes modulus(key_.publicKey.begin() + 2, key_.publicKey.begin() + 130);
    EXPECT_EQ(decrypt(modulus, &output), kRsaBadBlock) << "c == n";
    EXPECT_EQ(decrypt(Bytes(128, 0xFF), &output), kRsaBadBlock) << "c > n";
    // The number here is zero, so it is the length of 129 bytes that is refused, with a status of
    // its own.
    EXPECT_EQ(decrypt(Bytes(129, 0), &output), kRsaTooLong);
    // A shorter piece is the same number without its leading zero bytes.
    Bytes piece = test::privateEncrypt(key_, {1, 2, 3});
    size_t zeros = 0;
    while (piece[zeros] == 0) ++zeros;
    Bytes trimmed(piece.begin() + long(zeros), piece.end());
    ASSERT_EQ(decrypt(trimmed, &output), kRsaOk);
    EXPECT_EQ(toHex(output), "010203");
}

TEST_F(RsaPiece, OddKeys) {
    Bytes output;
    Bytes piece = test::privateEncrypt(key_, {9});
    Bytes oversized = key_.publicKey;
    // The bit count is little-endian: 0x01, 0x08 reads as 0x0801 = 2049.
    oversized[0] = 0x01;
    oversized[1] = 0x08;  // 2049 bits claimed
    uint8_t out[128];
    uint32_t length = 0;
    EXPECT_EQ(rsaPublicDecrypt(piece.data(), 128, oversized.data(), out, &length), kRsaBadBlock);
    Bytes even = key_.publicKey;
    even[129] &= 0xFE;
    // One byte is always below the modulus, so the size of the number can't be the cause; the
    // cleared low bit at index 129 makes the modulus even.
    EXPECT_EQ(rsaPublicDecrypt(piece.data(), 1, even.data(), out, &length), kRsaBadBlock);
    Bytes zeroBits = key_.publicKey;
    zeroBits[0] = zeroBits[1] = 0;
    // A key of zero bits has room for no bytes, so even a piece of one byte is too long.
    EXPECT_EQ(rsaPublicDecrypt(piece.data(), 1, zeroBits.data(), out, &length), kRsaTooLong);
}

TEST_F(RsaPiece, PiecesJoinAndFailTogether) {
    Bytes a = test::randomBytes(117, 1), b = test::randomBytes(117, 2),
          c = test::randomBytes(30, 3);
    Bytes input = test::privateEncrypt(key_, a);
    Bytes pb = test::privateEncrypt(key_, b), pc = test::privateEncrypt(key_, c);
    input.insert(input.end(), pb.begin(), pb.end());
    input.insert(input.end(), pc.begin(), pc.end());
    uint8_t out[384];
    uint32_t length = 0;
    // Three pieces of 128 bytes carry 117 + 117 + 30 = 264 bytes of data, which must come out
    // joined in order.
    ASSERT_EQ(rsaDecryptInPieces(input.data(), 384, 384, key_.publicKey.data(), out, &length), kOk);
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    joined.insert(joined.end(), c.begin(), c.end());
    EXPECT_EQ(toHex(Bytes(out, out + length)), toHex(joined));

    EXPECT_EQ(rsaDecryptInPieces(input.data(), 384, 383, key_.publicKey.data(), out, &length),
              kErrSignatureUndecodable);
    // Byte 300 lies in the third piece (256 to 383). The first two still decrypt, yet the length
    // must be 0, so a caller gets no partial result.
    input[300] ^= 1;
    EXPECT_EQ(rsaDecryptInPieces(input.data(), 384, 384, key_.publicKey.data(), out, &length),
              kErrSignatureUndecodable2);
    EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace zbx
