// Encryption and signing for `zobrix create` (and `zobrix sfx`, which packs
// through create and signs the finished installer as a whole).
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/signature_check.h"
#include "tools/create_hooks.h"
#include "writer/crypto_keys.h"
#include "writer/crypto_signing.h"
#include "writer/crypto_writer.h"
#include "writer/stub_trust.h"

namespace zbx::tool {

namespace {

// The archive password of encrypted headers: --header-password, else -p.
bool headerPassword(const CreateCryptoOptions& request, std::string& password) {
    // A header password counts even without --encrypt-headers, so giving one is enough to encrypt
    // the headers. The ordinary password serves only when encryptHeaders is set. On false
    // `password` is left as it was.
    if (request.common.haveHeaderPassword) {
        password = request.common.headerPassword;
        return true;
    }
    if (request.encryptHeaders && request.common.havePassword) {
        password = request.common.password;
        return true;
    }
    return false;
}

// The first source that is set wins: the root the stub trusts, then the key file, then the
// built-in key. `trustedRoot` must point to at least 258 bytes, because the whole array is copied
// from it.
bool loadRootKey(const CreateCryptoOptions& request, std::array<uint8_t, 258>& root,
                 std::string& error) {
    if (request.trustedRoot) {
        std::memcpy(root.data(), request.trustedRoot, root.size());
        return true;
    }
    if (request.common.rootKeyFile.empty()) {
        std::memcpy(root.data(), builtInRootKey(), root.size());
        return true;
    }
    return loadPublicKey(request.common.rootKeyFile, root, error);
}

// Loads the signer's key and certificate and checks that they belong
// together under the root key the archive will be checked with.
bool loadSigner(const CreateCryptoOptions& request, RsaKeyPair& key,
                std::array<uint8_t, 384>& certificate, std::string& error) {
    if (request.certificateFile.empty()) {
        error = "--sign needs --certificate CERT (made by zobrix certify)";
        return false;
    }
    if (!loadPrivateKey(request.signKeyFile, key, error) ||
        !loadCertificate(request.certificateFile, certificate, error)) {
        return false;
    }
    // The certificate is opened with the root key, which yields the signer's public key in
    // `certified`; the root therefore has to be loaded first.
    std::array<uint8_t, 258> root{}, certified{};
    std::string name;
    if (!loadRootKey(request, root, error)) return false;
    if (!readCertificate(certificate, root.data(), certified, name, error)) {
        // With a stub's root the reader's own error is replaced, because the remedy differs: the
        // certificate or the stub has to change, and --root-key plays no part here.
        if (request.trustedRoot) {
            error = request.certificateFile + " was not issued under the root key that " +
                    request.trustedRootSource + " trusts (root sha256 " +
                    rootKeyFingerprint(root.data()) +
                    "), so the installer would refuse it. Certify the signer with that root "
                    "(zobrix certify --root ROOT.key), or build a stub that trusts your root "
                    "(cmake -DZOBRIX_ROOT_KEY=YOUR-ROOT.pub, see crypto/keys/README.md) and "
                    "give it with --stub PATH";
            return false;
        }
        error =
            request.certificateFile + ": " + error +
            (request.common.rootKeyFile.empty() ? " (the built-in root key; see --root-key)" : "");
        return false;
    }
    // A certificate can open under the root and still belong to someone else's key. Signatures
    // made with this private key would then not match the certified public key.
    if (certified != key.publicKey) {
        error = request.certificateFile + " certifies another key than " + request.signKeyFile;
        return false;
    }
    return true;
}

// An empty choice means SHA-512; a text that doesn't parse is an error and never falls back to the
// default.
bool digestOf(const CreateCryptoOptions& request, SignatureDigest& digest, std::string& error) {
    if (request.digest.empty()) {
        digest = SignatureDigest::kSha512;
        return true;
    }
    if (parseSignatureDigest(request.digest, digest)) return true;
    error = "--digest needs md5, sha256 or sha512";
    return false;
}

// Checks the options and fills the writer's crypto settings before anything is packed. The results
// depend on each other: the password chooses the entry encryption, and the header password is
// settled separately, so headers can be encrypted while entries are not.
bool configure(const CreateCryptoOptions& request, WriterOptions& options, std::string& error) {
    EntryEncryption kind = EntryEncryption::kNone;
    if (!request.encryption.empty()) {
        // A value that parses as no encryption is refused too, since giving the option means that
        // a cipher is wanted.
        if (!parseEntryEncryption(request.encryption, kind) || kind == EntryEncryption::kNone) {
            error = "--encryption needs aes128 or aes256";
            return false;
        }
        if (!request.common.havePassword) {
            error = "--encryption needs a password (-p, --password or --password-file)";
            return false;
        }
    } else if (request.common.havePassword) {
        // A password alone is enough to encrypt. With -p and no --encryption the entries get
        // AES-256; with only --header-password the kind stays kNone.
        kind = EntryEncryption::kAes256;
    }
    std::string archivePassword;
    bool headers = headerPassword(request, archivePassword);
    if (request.encryptHeaders && !headers) {
        error = "--encrypt-headers needs --header-password or a password";
        return false;
    }
    // A null header password tells the crypto setup that the headers stay plain.
    if (!setWriterEncryption(options.crypto, kind, request.common.password,
                             headers ? &archivePassword : nullptr, error)) {
        return false;
    }
    // The key and certificate loaded here are dropped again. Loading them now makes a wrong file
    // or a mismatched pair stop the run before packing; finish loads them again to sign.
    if (!request.signKeyFile.empty()) {
        RsaKeyPair key;
        std::array<uint8_t, 384> certificate{};
        SignatureDigest digest;
        if (!digestOf(request, digest, error) || !loadSigner(request, key, certificate, error)) {
            return false;
        }
        options.markSigned = true;
    } else if (!request.certificateFile.empty() || !request.digest.empty()) {
        error = "--certificate and --digest go with --sign KEY";
        return false;
    }
    // This sets the flag without needing a signer, for an archive that is signed later.
    if (request.markSigned) options.markSigned = true;
    return true;
}

// Doesn't test whether signing was asked for, so it may be called only when a sign key is given;
// without a certificate loadSigner fails.
bool finish(const CreateCryptoOptions& request, const std::vector<std::string>& volumes,
            std::string& error) {
    RsaKeyPair key;
    std::array<uint8_t, 384> certificate{};
    SignatureDigest digest;
    if (!digestOf(request, digest, error) || !loadSigner(request, key, certificate, error)) {
        return false;
    }
    // The signature block is stored like every other header.
    WriterCrypto crypto;
    std::string archivePassword;
    bool headers = headerPassword(request, archivePassword);
    // No entries are written at this stage, so the entry encryption is none and its password
    // empty. The header password must be the one configure used, which is why both take it from
    // headerPassword.
    if (!setWriterEncryption(crypto, EntryEncryption::kNone, "",
                             headers ? &archivePassword : nullptr, error)) {
        return false;
    }
    SignatureBlockMaker maker =
        makeSignatureBlockMaker(key, certificate, digest,
                                request.codeSigningForm ? DigestForm::kPe : DigestForm::kWholeFile);
    // Every volume carries its own signature over its own bytes.
    for (const std::string& volume : volumes) {
        // The first failure ends the loop, and volumes signed before it keep their signatures.
        if (!signArchiveFile(volume, maker, crypto, error)) return false;
    }
    return true;
}

// Constructing this one static object at start-up fills the two hooks, so linking this file in is
// what makes encryption and signing available to create.
struct Install {
    Install() {
        configureCreateCrypto = configure;
        finishCreatedArchive = finish;
    }
} install;

}  // namespace

}  // namespace zbx::tool
