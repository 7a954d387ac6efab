// RSA key pairs of the signing side and their files.
//
// Files (all integers big-endian unless noted):
//   public key  (.pub)  258 bytes: the RsaPublicKey record itself
//                       (bits u16 little-endian, modulus 128, exponent 128).
//   private key (.key)  522 bytes: "ZBXPRIV1", the 258-byte RsaPublicKey,
//                       d (128), p (64), q (64). Created owner-only (0600)
//                       and never over an existing file.
//   certificate (.cert) 384 bytes: the signer part of a signature block,
//                       i.e. the signer's RsaPublicKey, name and a zero byte,
//                       cut into pieces of at most 117 bytes, each encrypted
//                       with the root's private key (PKCS #1 v1.5 type 1).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zbx {

constexpr size_t kPublicKeyFileSize = 258;
constexpr size_t kPrivateKeyFileSize = 522;
constexpr size_t kCertificateFileSize = 384;
constexpr size_t kMaxSignerNameLength = 92;  // 258 + name + 1 <= 3 * 117

struct RsaKeyPair {
    std::array<uint8_t, 258> publicKey{};
    std::array<uint8_t, 128> d{};
    std::array<uint8_t, 64> p{};
    std::array<uint8_t, 64> q{};
    ~RsaKeyPair();
    void wipe();
};

// A fresh 1024-bit key, e = 65537, from the system's random source.
bool generateKeyPair(RsaKeyPair& key, std::string& error);

// m^d mod n of one 128-byte big-endian block (must be below the modulus).
bool rsaPrivateOperation(const RsaKeyPair& key, const uint8_t* in128, uint8_t* out128);
// PKCS #1 v1.5 type 1 "private encryption" of data cut into pieces of at
// most 117 bytes; each piece gives 128 bytes.
bool rsaPrivateEncryptPieces(const RsaKeyPair& key, const std::vector<uint8_t>& data,
                             std::vector<uint8_t>& out, std::string& error);

bool savePublicKey(const std::string& path, const RsaKeyPair& key, std::string& error);
bool savePrivateKey(const std::string& path, const RsaKeyPair& key, std::string& error);
bool loadPrivateKey(const std::string& path, RsaKeyPair& key, std::string& error);
bool loadPublicKey(const std::string& path, std::array<uint8_t, 258>& key, std::string& error);
bool loadCertificate(const std::string& path, std::array<uint8_t, 384>& certificate,
                     std::string& error);
// Writes a new file (fails when it exists); ownerOnly gives mode 0600.
bool writeNewFile(const std::string& path, const uint8_t* data, size_t size, bool ownerOnly,
                  std::string& error);

}  // namespace zbx
