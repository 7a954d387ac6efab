// Certificates and signature blocks: the root key signs a signer's public
// key and name; the signer signs the digest of an archive (every byte
// before the signature block, a self-extractor's program included).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "writer/archive_writer.h"
#include "writer/crypto_keys.h"

namespace zbx {

// Hash algorithm field of the signature block.
enum class SignatureDigest : uint16_t { kSha512 = 0, kSha256 = 1, kMd5 = 2 };

bool parseSignatureDigest(const std::string& name, SignatureDigest& digest);

// The 384-byte signer part: signer's RsaPublicKey, name (at most 92 bytes,
// no zero byte) and a terminator, under the root's private key.
bool makeCertificate(const RsaKeyPair& root, const std::array<uint8_t, 258>& signerPublic,
                     const std::string& signerName, std::array<uint8_t, 384>& certificate,
                     std::string& error);

// Opens a certificate with a root public key: the signer's key and name.
bool readCertificate(const std::array<uint8_t, 384>& certificate, const uint8_t* rootKey258,
                     std::array<uint8_t, 258>& signerPublic, std::string& signerName,
                     std::string& error);

// Which bytes before the signature block the digest takes.
enum class DigestForm {
    kWholeFile,  // every byte
    kPe,         // all but the PE checksum and certificate-table entry, so
                 // that the file can be code-signed (Authenticode) afterwards
};

// The plain 520-byte signature block for a digest already computed (16, 32
// or 64 bytes), signed at the given local DOS date and time.
bool makeSignatureBlock(const RsaKeyPair& signer, const std::array<uint8_t, 384>& certificate,
                        SignatureDigest digest, const std::vector<uint8_t>& digestBytes,
                        uint16_t dosDate, uint16_t dosTime, std::vector<uint8_t>& block,
                        std::string& error, DigestForm form = DigestForm::kWholeFile);

// Digest of the first `length` bytes of a file (a system path of the file
// layer, as the writer's volume names are).
bool digestFilePrefix(const std::string& path, uint64_t length, SignatureDigest digest,
                      std::vector<uint8_t>& out, std::string& error,
                      DigestForm form = DigestForm::kWholeFile);

// A block maker for signArchiveFile that signs with the current local time.
// The key is copied into the maker (and wiped when it is destroyed).
SignatureBlockMaker makeSignatureBlockMaker(const RsaKeyPair& signer,
                                            const std::array<uint8_t, 384>& certificate,
                                            SignatureDigest digest,
                                            DigestForm form = DigestForm::kWholeFile);

}  // namespace zbx
