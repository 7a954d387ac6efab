/*
 * Supplies reference results from OpenSSL for the crypto tests, along with hex conversion and
 * repeatable random bytes. The block ciphers run as plain ECB without padding, so callers pass
 * whole blocks. RSA keys are kept as a 258-byte public part (bit count in two little-endian bytes,
 * then modulus and exponent in 128 big-endian bytes each) beside a 128-byte private exponent. Keys
 * come from a fixture file or are newly generated, and the private operation pads a block and
 * raises it to that exponent.
 */
#include "tests/crypto/openssl_oracle.h"

#include <openssl/blowfish.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace zbx::test {

// Takes digits in pairs and drops an odd last one: "abc" gives the single byte ab.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string toHex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// One generator step per byte, of which the low eight bits are kept. Equal seeds give equal bytes,
// and a longer result begins with the shorter one of the same seed.
Bytes randomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes out(size);
    for (auto& b : out) b = uint8_t(generator());
    return out;
}

Bytes opensslDigest(const char* name, const Bytes& data) {
    const EVP_MD* md = EVP_get_digestbyname(name);
    if (!md) throw std::runtime_error("no digest");
    // Sized for the largest digest OpenSSL knows, then cut to the size it reports.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned size = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr);
    out.resize(size);
    return out;
}

Bytes opensslAes(const Bytes& key, const Bytes& data, bool encrypt) {
    // Any size other than 16 or 24 selects AES-256, which reads 32 key bytes, so the caller must
    // pass one of the three valid sizes.
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                               : key.size() == 24 ? EVP_aes_192_ecb()
                                                  : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    // With padding on, encryption would append a block and decryption would expect to find one.
    // With it off, data must be a multiple of 16 bytes.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(data.size() + 16);
    int n = 0, tail = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(n + tail));
    return out;
}

Bytes opensslBlowfish(const Bytes& key, const Bytes& data, bool encrypt) {
    BF_KEY schedule;
    BF_set_key(&schedule, int(key.size()), key.data());
    Bytes out(data.size());
    // Each block is independent (ECB). A tail shorter than 8 bytes is not processed and stays zero
    // in the result.
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        BF_ecb_encrypt(data.data() + i, out.data() + i, &schedule,
                       encrypt ? BF_ENCRYPT : BF_DECRYPT);
    }
    return out;
}

// Inputs and result are big-endian. The result is padded with leading zeros to size bytes, so size
// must be at least the length of the modulus.
Bytes opensslModExp(const Bytes& base, const Bytes& exponent, const Bytes& modulus, size_t size) {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* b = BN_bin2bn(base.data(), int(base.size()), nullptr);
    BIGNUM* e = BN_bin2bn(exponent.data(), int(exponent.size()), nullptr);
    BIGNUM* m = BN_bin2bn(modulus.data(), int(modulus.size()), nullptr);
    BIGNUM* r = BN_new();
    BN_mod_exp(r, b, e, m, ctx);
    Bytes out(size);
    BN_bn2binpad(r, out.data(), int(size));
    BN_free(b);
    BN_free(e);
    BN_free(m);
    BN_free(r);
    BN_CTX_free(ctx);
    return out;
}

TestKey loadFixtureKey(const std::string& name) {
    std::string path = std::string(ZOBRIX_SOURCE_DIR) + "/tests/crypto/fixtures/" + name;
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Eight leading bytes are skipped, then come 258 public and 128 private ones, 394 in all. A
    // file that cannot be opened reads as empty and ends here too.
    if (file.size() < 8 + 258 + 128) throw std::runtime_error("bad fixture " + path);
    TestKey key;
    key.publicKey.assign(file.begin() + 8, file.begin() + 8 + 258);
    key.d.assign(file.begin() + 8 + 258, file.begin() + 8 + 258 + 128);
    return key;
}

TestKey opensslNewKey(int bits) {
    EVP_PKEY* pkey = EVP_RSA_gen(unsigned(bits));
    BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    // OpenSSL allocates each number because the pointers start as null, so they are freed below.
    EVP_PKEY_get_bn_param(pkey, "n", &n);
    EVP_PKEY_get_bn_param(pkey, "e", &e);
    EVP_PKEY_get_bn_param(pkey, "d", &d);
    TestKey key;
    key.publicKey.assign(258, 0);
    // 1024 is 0x0400 and is stored as 00 04. The number fields have 128 bytes, so bits must not
    // exceed 1024.
    key.publicKey[0] = uint8_t(bits);
    key.publicKey[1] = uint8_t(bits >> 8);
    BN_bn2binpad(n, key.publicKey.data() + 2, 128);
    BN_bn2binpad(e, key.publicKey.data() + 130, 128);
    key.d.assign(128, 0);
    BN_bn2binpad(d, key.d.data(), 128);
    BN_free(n);
    BN_free(e);
    BN_free(d);
    EVP_PKEY_free(pkey);
    return key;
}

static size_t modulusBytes(const TestKey& key) {
    // Rounds up to whole bytes: 1024 bits give 128, and so do 1023.
    return (size_t(key.publicKey[0] | key.publicKey[1] << 8) + 7) / 8;
}

Bytes privateRaw(const TestKey& key, const Bytes& block) {
    Bytes modulus(key.publicKey.begin() + 2, key.publicKey.begin() + 130);
    return opensslModExp(block, key.d, modulus, 128);
}

Bytes privateEncrypt(const TestKey& key, const Bytes& data, int padding) {
    size_t k = modulusBytes(key);
    // A negative padding asks for as much as fits: with k = 128 and 16 data bytes, 128 - 3 - 16 =
    // 109. If data is too long the result is negative again and is refused below, as is a given
    // padding that does not fill the modulus exactly.
    if (padding < 0) padding = int(k - 3 - data.size());
    if (padding < 0 || size_t(padding) + 3 + data.size() != k) {
        throw std::runtime_error("block does not fill the modulus");
    }
    // PKCS #1 block type 1: 00 01, the FF padding, a 00 separator, then the data. Everything
    // starts as FF, so only the other bytes need to be set.
    Bytes block(k, 0xFF);
    block[0] = 0;
    block[1] = 1;
    block[2 + size_t(padding)] = 0;
    std::copy(data.begin(), data.end(), block.begin() + 3 + padding);
    return privateRaw(key, block);
}

}  // namespace zbx::test
