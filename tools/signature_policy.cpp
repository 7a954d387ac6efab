/*
 * Turns --require-signature into a result code: 0 lets the command go on, and a refusal prints its
 * reason on stderr first.
 */
#include "tools/signature_policy.h"

#include <cstdio>

namespace zbx::tool {

EngineError checkSignaturePolicy(const CommonOptions& options, const ArchiveInfo& info,
                                 const std::string& archive) {
    if (!options.requireSignature || info.signatureValid) return 0;
    std::fprintf(stderr, "zobrix: %s carries no valid signature; --require-signature refuses it\n",
                 archive.c_str());
    return kErrSignatureMismatch;
}

}  // namespace zbx::tool
