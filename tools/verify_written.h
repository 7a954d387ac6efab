// What `zobrix create` and `zobrix sfx` run before they report success: the
// output is decoded by the engine, every entry and its CRC as `zobrix test`
// does, so an archive that would not extract is never handed out as made.
#pragma once

#include <string>
#include <vector>

#include "engine/archive_engine.h"
#include "tools/tool_common.h"

namespace zbx::tool {

// Tests every entry of the archive (an installer too) at `nativePath`, all
// its volumes, with the passwords of `options`; the signature is not judged
// here. 0 when everything decoded with matching CRCs, else the engine's error.
EngineError verifyWrittenArchive(const std::string& nativePath, const CommonOptions& options);

// verifyWrittenArchive, and on failure removes every file in `written` (system
// paths) and prints why. Returns 0, or the exit status for the failure.
int verifyOrDiscard(const std::string& nativePath, const std::vector<std::string>& written,
                    const CommonOptions& options);

}  // namespace zbx::tool
