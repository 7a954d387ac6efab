// zobrix certify: the root key signs a signer's public key and name into the
// certificate (the signer part of every signature block the signer makes).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/cli_options.h"

#include "tools/command_table.h"
#include "writer/crypto_keys.h"
#include "writer/crypto_signing.h"

namespace zbx::tool {

namespace {

struct CertifyRequest {
    std::string rootPath, signerPath, name, outPath;
};

int runCertify(const CertifyRequest& r) {
    // The array sizes fix the formats: 258 bytes for a public key and 384 for a certificate.
    RsaKeyPair root;
    std::array<uint8_t, 258> signer{};
    std::array<uint8_t, 384> certificate{};
    std::string error;
    // The first step to fail skips the rest and leaves its text in error. Writing comes last, so a
    // bad key or a refused name leaves no output file behind.
    if (!loadPrivateKey(r.rootPath, root, error) || !loadPublicKey(r.signerPath, signer, error) ||
        !makeCertificate(root, signer, r.name, certificate, error) ||
        !writeNewFile(r.outPath, certificate.data(), certificate.size(), false, error))
        return reportFailure("certify: " + error, kExitIncomplete);
    say(r.outPath);
    return 0;
}

}  // namespace

void addCertifyCommand(CLI::App& program, int& status) {
    // CLI11 writes into these fields while it parses, long after this function has returned. The
    // callback below holds a copy of the shared pointer, which keeps the request alive as long as
    // the command exists.
    auto r = std::make_shared<CertifyRequest>();
    CLI::App* c = program.add_subcommand(
        "certify", "sign a signer's public key and name with the root key (a certificate)");
    c->add_option("--root", r->rootPath, "the root's private key")
        ->type_name("ROOT.key")
        ->required();
    c->add_option("--signer", r->signerPath, "the signer's public key")
        ->type_name("SIGNER.pub")
        ->required();
    c->add_option("--name", r->name, "1 to 92 bytes, shown to users as the signer")
        ->type_name("NAME")
        ->required();
    c->add_option("-o,--out", r->outPath, "the certificate to write (384 bytes)")
        ->type_name("CERT")
        ->required();
    addOutputOptions(*c);
    c->footer("CERT is given to `zobrix create --sign SIGNER.key --certificate CERT`.\n");
    // Runs when the command was given and its required options were parsed. The result goes into
    // the caller's status, so that variable must outlive the parse.
    c->callback([r, &status] { status = runCertify(*r); });
}

}  // namespace zbx::tool
