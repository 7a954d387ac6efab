// Check of an archive's signature block against the root key.
#pragma once

#include <cstdint>

#include "common/engine_link.h"
#include "common/engine_types.h"

namespace zbx {

constexpr uint32_t kRsaPublicKeySize = 258;
constexpr uint32_t kSignatureBlockSize = 520;

struct SignatureResult {
    uint32_t valid;
    char signer[kPathSize];
    uint64_t signingTime;  // FILETIME, UTC
};

struct SignatureCheckLink {
    EngineLink* engine;              // error field and reportProgress
    EntryDecodeState* state;         // progressTotal / progressDelta while hashing
    const HostCallbacks* callbacks;  // event 6
    uint32_t headersEncrypted;
    const char* archivePassword;  // in use; never prompted here
    uint32_t* signatureDigest;  // CompressionOptions::signatureDigest (0 MD5, 1 SHA-256, 2 SHA-512)
    const uint8_t* rootKey;     // 258-byte RsaPublicKey
};

// 1 on success (result filled), 0 with the engine's error set. The caller
// saves and restores unpackedSize and progressTotal around the call.
int verifyArchiveSignature(const SignatureCheckLink& link, const char* archivePath,
                           uint64_t blockOffset, uint8_t* buffer65536, SignatureResult* result);

// What a program trusts, fixed when it is built: the tag lets the builder
// find the record inside a stub file; flags bit 0 = refuse unsigned archives.
struct TrustRecord {
    char tag[8];  // "ZBXTRUST"
    uint8_t flags[4];
    uint8_t rootKey[kRsaPublicKeySize];
};
constexpr uint32_t kTrustRecordSize = 8 + 4 + kRsaPublicKeySize;

// The root key built into this program (configured at build time).
const uint8_t* builtInRootKey();
// Built with ZOBRIX_REQUIRE_SIGNATURE: unsigned archives are refused.
bool builtInRequiresSignature();

}  // namespace zbx
