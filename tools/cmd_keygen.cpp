// zobrix keygen: a new 1024-bit RSA key pair for signing (a root key that
// certifies signers, or a signer's key).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/command_table.h"
#include "writer/crypto_keys.h"

namespace zbx::tool {

namespace {

const char kUsage[] =
    "usage: zobrix keygen NAME\n"
    "  writes NAME.pub (258-byte public key) and NAME.key (private key, owner-only);\n"
    "  existing files are never replaced. The same command makes root and signer keys:\n"
    "  build a program with -DZOBRIX_ROOT_KEY=NAME.pub to trust a root key, and use\n"
    "  `zobrix certify` to give a signer's key a certificate.\n";

}  // namespace

int keygenCommand(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string publicPath = args[0] + ".pub", privatePath = args[0] + ".key";
    RsaKeyPair key;
    std::string error;
    if (!generateKeyPair(key, error)) {
        std::fprintf(stderr, "zobrix keygen: %s\n", error.c_str());
        return 1;
    }
    // The private half first: a failure there leaves no orphaned public key.
    if (!savePrivateKey(privatePath, key, error)) {
        std::fprintf(stderr, "zobrix keygen: %s\n", error.c_str());
        return 1;
    }
    if (!savePublicKey(publicPath, key, error)) {
        std::fprintf(stderr, "zobrix keygen: %s\n", error.c_str());
        std::remove(privatePath.c_str());
        return 1;
    }
    std::printf("%s\n%s\n", publicPath.c_str(), privatePath.c_str());
    return 0;
}

}  // namespace zbx::tool
