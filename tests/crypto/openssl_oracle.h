// Independent implementations from OpenSSL, and small test helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zbx::test {

using Bytes = std::vector<uint8_t>;

Bytes fromHex(const std::string& hex);
std::string toHex(const uint8_t* data, size_t size);
inline std::string toHex(const Bytes& b) {
    return toHex(b.data(), b.size());
}
Bytes randomBytes(size_t size, uint32_t seed);

Bytes opensslDigest(const char* name, const Bytes& data);  // "MD5", "SHA256", "SHA512"
// AES-128/192/256 ECB without padding.
Bytes opensslAes(const Bytes& key, const Bytes& data, bool encrypt);
// Blowfish ECB with the usual big-endian halves.
Bytes opensslBlowfish(const Bytes& key, const Bytes& data, bool encrypt);
// base^exponent mod modulus, all big-endian, result padded to `size` bytes.
Bytes opensslModExp(const Bytes& base, const Bytes& exponent, const Bytes& modulus, size_t size);

// A private key in the test fixture format (see writer/crypto_keys.h).
struct TestKey {
    Bytes publicKey;  // 258 bytes
    Bytes d;          // 128 bytes
};
TestKey loadFixtureKey(const std::string& name);
// A fresh 1024-bit key (e = 65537) from OpenSSL.
TestKey opensslNewKey(int bits = 1024);
// PKCS #1 v1.5 type 1 "private encryption" of one piece (<= k - 11 bytes),
// with `padding` 0xFF bytes (default: all that fit); 128-byte result.
Bytes privateEncrypt(const TestKey& key, const Bytes& data, int padding = -1);
// Raw private operation on a crafted block of k bytes.
Bytes privateRaw(const TestKey& key, const Bytes& block);

}  // namespace zbx::test
