/*
 * Decides, before any packing, whether the chosen stub and the signing options fit together.
 * Without signing, it refuses a stub that demands a signature and an input archive that is already
 * signed. With signing, it reads the root key the stub trusts, compares it with a given
 * --root-key, stores it in the signing options and lets the crypto hook try them out.
 */
#include "tools/sfx_signing.h"

#include <array>
#include <fstream>
#include <vector>

#include "crypto/pe_signed_range.h"
#include "writer/crypto_keys.h"
#include "writer/sfx_builder.h"
#include "writer/stub_trust.h"

namespace zbx::tool {

namespace {

// Does this file hold an archive whose main header says it is signed?
bool holdsSignedArchive(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> start(kArchiveHeaderWindow);
    in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<size_t>(in.gcount()));
    int64_t at = findMainHeader(start);
    // The flags are little-endian from offset 3, so offset 4 is the high byte and 0x2000 shows
    // there as 0x20.
    return at >= 0 && (start[size_t(at) + 4] & 0x20) != 0;  // main flag 0x2000
}

bool isPeProgram(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> head(kPeHeadWindow);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    PeSignedRange range;
    // The buffer keeps its full size; the count from gcount tells the parser how much of it is
    // file data.
    return readPeSignedRange(head.data(), uint32_t(in.gcount()), &range) != 0;
}

}  // namespace

bool checkSfxSigning(const std::string& stubPath, bool sign, const std::string& archive,
                     CreateCryptoOptions& signing, std::string& message) {
    // Static because signing.trustedRoot points into it after the return. Each call overwrites it,
    // so calls must not overlap.
    static StubTrust trust;
    std::string trustError;
    const bool known = readStubTrust(stubPath, trust, trustError);
    if (!sign) {
        // A stub whose trust data cannot be read is no obstacle to an unsigned build; trustError
        // is dropped here.
        if (known && trust.requiresSignature) {
            message = "the stub " + stubPath +
                      " refuses unsigned archives; give --sign KEY --certificate CERT";
            return false;
        }
        if (!archive.empty() && holdsSignedArchive(archive)) {
            message = archive +
                      " is signed, and its signature covers the file from its first byte, so it "
                      "cannot hold inside an installer. Give the paths to pack instead, with "
                      "--sign KEY --certificate CERT to sign the installer as a whole";
            return false;
        }
        return true;
    }
    if (!known) {
        message = trustError + "; cannot check the signer against it";
        return false;
    }
    // --root-key serves only as a cross-check: the key handed on below is the stub's own in either
    // case.
    if (!signing.common.rootKeyFile.empty()) {
        std::array<uint8_t, 258> given{};
        if (!loadPublicKey(signing.common.rootKeyFile, given, message)) return false;
        if (given != trust.rootKey) {
            message = "--root-key " + signing.common.rootKeyFile +
                      " is not the root key the stub " + stubPath + " trusts (root sha256 " +
                      rootKeyFingerprint(trust.rootKey.data()) +
                      "). Build a stub that trusts it (cmake -DZOBRIX_ROOT_KEY=" +
                      signing.common.rootKeyFile +
                      ", see crypto/keys/README.md) and give it with --stub PATH";
            return false;
        }
    }
    signing.trustedRoot = trust.rootKey.data();
    signing.trustedRootSource = "the stub " + stubPath;
    signing.codeSigningForm = isPeProgram(stubPath);
    // The writer options are thrown away; the call is made for its verdict and message. With no
    // hook set the check passes.
    WriterOptions probe;
    return !configureCreateCrypto || configureCreateCrypto(signing, probe, message);
}

}  // namespace zbx::tool
