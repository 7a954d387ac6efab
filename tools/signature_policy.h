// --require-signature: what x, t and l do with an archive that carries no
// valid signature.
#pragma once

#include <string>

#include "common/engine_types.h"
#include "tools/tool_common.h"

namespace zbx::tool {

// 0 when the archive may be used; otherwise the message is printed and
// 28118 returned (the exit status of a failed signature).
EngineError checkSignaturePolicy(const CommonOptions& options, const ArchiveInfo& info,
                                 const std::string& archive);

}  // namespace zbx::tool
