// zobrix stub-info: which root key a stub trusts and whether it refuses
// unsigned archives, read from the stub file itself.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/signature_check.h"
#include "tools/command_table.h"
#include "writer/crypto_keys.h"
#include "writer/stub_trust.h"

namespace zbx::tool {

namespace {

const char kUsage[] =
    "usage: zobrix stub-info STUB [--root-key FILE]\n"
    "  prints the SHA-256 of the root key STUB trusts and whether it refuses\n"
    "  unsigned archives; with --root-key, exit status 0 only when STUB trusts FILE.\n";

}  // namespace

int stubInfoCommand(const std::vector<std::string>& args) {
    std::string stub, rootKeyFile;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--root-key" && i + 1 < args.size()) {
            rootKeyFile = args[++i];
        } else if (stub.empty() && !args[i].empty() && args[i][0] != '-') {
            stub = args[i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (stub.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    StubTrust trust;
    std::string error;
    if (!readStubTrust(stub, trust, error)) {
        std::fprintf(stderr, "zobrix stub-info: %s\n", error.c_str());
        return 1;
    }
    std::array<uint8_t, 258> given{};
    if (!rootKeyFile.empty() && !loadPublicKey(rootKeyFile, given, error)) {
        std::fprintf(stderr, "zobrix stub-info: %s\n", error.c_str());
        return 1;
    }
    const char* whose = std::memcmp(trust.rootKey.data(), builtInRootKey(), 258) == 0
                            ? " (the root this zobrix was built with)"
                            : "";
    std::printf("stub: %s\nroot key: sha256 %s%s\nunsigned archives: %s\n", stub.c_str(),
                rootKeyFingerprint(trust.rootKey.data()).c_str(), whose,
                trust.requiresSignature ? "refused" : "accepted");
    if (rootKeyFile.empty()) return 0;
    bool same = given == trust.rootKey;
    std::printf("%s: %s\n", rootKeyFile.c_str(),
                same ? "trusted by this stub" : "NOT the root this stub trusts");
    return same ? 0 : 1;
}

}  // namespace zbx::tool
