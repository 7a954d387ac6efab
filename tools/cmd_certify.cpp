// zobrix certify: the root key signs a signer's public key and name into the
// certificate (the signer part of every signature block the signer makes).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/command_table.h"
#include "writer/crypto_keys.h"
#include "writer/crypto_signing.h"

namespace zbx::tool {

namespace {

const char kUsage[] =
    "usage: zobrix certify --root ROOT.key --signer SIGNER.pub --name NAME -o CERT\n"
    "  NAME: 1 to 92 bytes, shown to users as the signer. CERT (384 bytes) is\n"
    "  given to `zobrix create --sign SIGNER.key --certificate CERT`.\n";

}  // namespace

int certifyCommand(const std::vector<std::string>& args) {
    std::string rootPath, signerPath, name, outPath;
    bool nameGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--root" && hasValue) {
            rootPath = args[++i];
        } else if (a == "--signer" && hasValue) {
            signerPath = args[++i];
        } else if (a == "--name" && hasValue) {
            name = args[++i];
            nameGiven = true;
        } else if ((a == "-o" || a == "--out") && hasValue) {
            outPath = args[++i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (rootPath.empty() || signerPath.empty() || !nameGiven || outPath.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    RsaKeyPair root;
    std::array<uint8_t, 258> signer{};
    std::array<uint8_t, 384> certificate{};
    std::string error;
    if (!loadPrivateKey(rootPath, root, error) || !loadPublicKey(signerPath, signer, error) ||
        !makeCertificate(root, signer, name, certificate, error) ||
        !writeNewFile(outPath, certificate.data(), certificate.size(), false, error)) {
        std::fprintf(stderr, "zobrix certify: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", outPath.c_str());
    return 0;
}

}  // namespace zbx::tool
