// Where encryption and signing join `zobrix create`. The crypto side sets
// these at start-up (a static initialiser in its own file); while they are
// null, the options that need them are refused with a clear message.
#pragma once

#include <string>
#include <vector>

#include "tools/tool_common.h"
#include "writer/archive_writer.h"

namespace zbx::tool {

// Options of create that the crypto side reads (all as typed).
struct CreateCryptoOptions {
    CommonOptions common;
    std::string encryption;  // --encryption aes128|aes256 ("" = default when a password is given)
    bool encryptHeaders = false;  // --encrypt-headers (uses --header-password or the password)
    std::string signKeyFile;      // --sign KEYFILE
    std::string certificateFile;  // --certificate CERT
    std::string digest;           // --digest md5|sha256|sha512 ("" = sha512)
    bool markSigned = false;      // --mark-signed: flag only, signed later (zobrix sfx)
    // zobrix sfx: the root the chosen stub trusts (the certificate must open
    // under it), the stub's name for messages, and the digest form that
    // leaves room for code signing (Win32 stubs).
    const uint8_t* trustedRoot = nullptr;
    std::string trustedRootSource;
    bool codeSigningForm = false;
};

// Fills options.crypto (and markSigned); false with error to stop.
using ConfigureCreateCrypto = bool (*)(const CreateCryptoOptions& request, WriterOptions& options,
                                       std::string& error);
// Runs after the archive is written (signing); false with error.
using FinishCreatedArchive = bool (*)(const CreateCryptoOptions& request,
                                      const std::vector<std::string>& volumes, std::string& error);

extern ConfigureCreateCrypto configureCreateCrypto;
extern FinishCreatedArchive finishCreatedArchive;

}  // namespace zbx::tool
