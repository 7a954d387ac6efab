// zobrix stub-info: which root key a stub trusts and whether it refuses
// unsigned archives, read from the stub file itself.
#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/exit_codes.h"
#include "crypto/signature_check.h"
#include "tools/command_table.h"
#include "tools/tool_common.h"
#include "writer/crypto_keys.h"
#include "writer/stub_trust.h"

namespace zbx::tool {

namespace {

// Reads the trust data out of a stub and prints its root key's fingerprint and whether unsigned
// archives are refused. With a root key file it also compares that key with the stub's and turns
// the result into the exit status, so scripts can test for a match. Both files are read before
// printing starts, so a failure leaves no partial report.
int runStubInfo(const std::string& stub, const std::string& rootKeyFile) {
    StubTrust trust;
    std::string error;
    if (!readStubTrust(stub, trust, error))
        return reportFailure("stub-info: " + error, kExitIncomplete, stub);
    std::array<uint8_t, 258> given{};
    if (!rootKeyFile.empty() && !loadPublicKey(rootKeyFile, given, error))
        return reportFailure("stub-info: " + error, kExitIncomplete, rootKeyFile);
    // Tells the user when the stub and this program share the same root; the check covers all 258
    // bytes of the key.
    const char* whose = std::memcmp(trust.rootKey.data(), builtInRootKey(), 258) == 0
                            ? " (the root this zobrix was built with)"
                            : "";
    std::printf("stub: %s\nroot key: sha256 %s%s\nunsigned archives: %s\n", stub.c_str(),
                rootKeyFingerprint(trust.rootKey.data()).c_str(), whose,
                trust.requiresSignature ? "refused" : "accepted");
    // Without --root-key there is nothing to compare, and reading the stub was enough for success.
    if (rootKeyFile.empty()) return 0;
    bool same = given == trust.rootKey;
    std::printf("%s: %s\n", rootKeyFile.c_str(),
                same ? "trusted by this stub" : "NOT the root this stub trusts");
    // A different key gives kExitIncomplete, the same status as an unreadable file; the printed
    // line tells the two apart.
    return same ? 0 : kExitIncomplete;
}

}  // namespace

void addStubInfoCommand(CLI::App& program, int& status) {
    struct Request {
        std::string stub, rootKeyFile;
    };
    // Held by the callback, which runs after this function has returned.
    auto r = std::make_shared<Request>();
    CLI::App* c = program.add_subcommand(
        "stub-info", "the root key a stub trusts and whether it refuses unsigned archives");
    c->add_option("stub", r->stub, "the stub (or an installer built from it)")
        ->type_name("STUB")
        ->required();
    c->add_option("--root-key", r->rootKeyFile, "exit status 0 only when STUB trusts FILE")
        ->type_name("FILE");
    c->callback([r, &status] { status = runStubInfo(r->stub, r->rootKeyFile); });
}

}  // namespace zbx::tool
