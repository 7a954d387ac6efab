// zobrix keygen: a new 1024-bit RSA key pair for signing (a root key that
// certifies signers, or a signer's key).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/cli_options.h"

#include "tools/command_table.h"
#include "writer/crypto_keys.h"

namespace zbx::tool {

namespace {

const char kFooter[] =
    "The same command makes root and signer keys: build a program with\n"
    "-DZOBRIX_ROOT_KEY=NAME.pub to trust a root key, and use `zobrix certify` to give\n"
    "a signer's key a certificate. Existing files are never replaced.\n";

int runKeygen(const std::string& name) {
    if (name.empty() || name[0] == '-') return badUsage("keygen needs a NAME");
    const std::string publicPath = name + ".pub", privatePath = name + ".key";
    RsaKeyPair key;
    std::string error;
    if (!generateKeyPair(key, error)) return reportFailure("keygen: " + error, kExitIncomplete);
    // The private half first: a failure there leaves no orphaned public key.
    if (!savePrivateKey(privatePath, key, error))
        return reportFailure("keygen: " + error, kExitIncomplete, privatePath);
    if (!savePublicKey(publicPath, key, error)) {
        std::remove(privatePath.c_str());
        return reportFailure("keygen: " + error, kExitIncomplete, publicPath);
    }
    say(publicPath);
    say(privatePath);
    return 0;
}

}  // namespace

void addKeygenCommand(CLI::App& program, int& status) {
    auto name = std::make_shared<std::string>();
    CLI::App* c = program.add_subcommand(
        "keygen", "make a new RSA key pair NAME.pub (258 bytes) and NAME.key (owner-only)");
    c->add_option("name", *name, "the files' name without extension")
        ->type_name("NAME")
        ->required();
    addOutputOptions(*c);
    c->footer(kFooter);
    c->callback([name, &status] { status = runKeygen(*name); });
}

}  // namespace zbx::tool
