/*
 * Finds the trust record by searching the whole program file for its eight-byte tag, then reads
 * the policy bit and root key at fixed distances from it. A separate helper renders a key as a hex
 * digest for display.
 */
#include "writer/stub_trust.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "crypto/sha256.h"
#include "crypto/signature_check.h"

namespace zbx {

bool readStubTrust(const std::string& stubPath, StubTrust& trust, std::string& error) {
    std::ifstream in(stubPath, std::ios::binary);
    if (!in) {
        error = "cannot read the stub " + stubPath;
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    const char tag[8] = {'Z', 'B', 'X', 'T', 'R', 'U', 'S', 'T'};
    bool found = false;
    auto at = bytes.begin();
    while ((at = std::search(at, bytes.end(), tag, tag + 8)) != bytes.end()) {
        size_t offset = size_t(at - bytes.begin());
        // Step one byte on, or the next search would find the same tag again.
        ++at;
        // Later tags would have even less room, so the search can end.
        if (bytes.size() - offset < kTrustRecordSize) break;
        StubTrust candidate;
        candidate.requiresSignature = (bytes[offset + 8] & 1) != 0;
        std::memcpy(candidate.rootKey.data(), bytes.data() + offset + 12, kRsaPublicKeySize);
        // Identical copies are accepted. On a conflict `trust` still holds the first record, so
        // callers must heed the result.
        if (found && (candidate.rootKey != trust.rootKey ||
                      candidate.requiresSignature != trust.requiresSignature)) {
            error = stubPath + " holds two different trust records";
            return false;
        }
        trust = candidate;
        found = true;
    }
    if (!found) {
        error = stubPath +
                " does not say which root key it trusts (not a zobrix stub, or one "
                "from an older build)";
    }
    return found;
}

std::string rootKeyFingerprint(const uint8_t* key258) {
    uint8_t digest[kSha256Size];
    sha256(key258, kRsaPublicKeySize, digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        // High half first: 0x3f gives "3f".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace zbx
