// The signing checks of `zobrix sfx`, made before anything is packed: the
// installer is checked at run time against the root built into its stub,
// so the builder refuses here what the stub would refuse there.
#pragma once

#include <string>

#include "tools/create_hooks.h"

namespace zbx::tool {

// `archive` is the one archive file given as it is ("" when paths are
// packed). On success with `sign`, fills signing.trustedRoot (valid until
// the next call), trustedRootSource and codeSigningForm (PE stubs). False
// with a message that says what to do.
bool checkSfxSigning(const std::string& stubPath, bool sign, const std::string& archive,
                     CreateCryptoOptions& signing, std::string& message);

}  // namespace zbx::tool
