// Errors that belong to one entry name it, so that the user knows which file
// of the archive could not be written or did not check out.
#pragma once

#include <string>

#include "common/engine_types.h"
#include "engine/archive_engine.h"
#include "tools/tool_common.h"

namespace zbx::tool {

// "ARCHIVE" or "ARCHIVE: ENTRY" for `error` raised while an entry was handled.
std::string entryErrorContext(const ToolHost& host, EngineError error, const std::string& archive);

// With -v (not --json), why the decoder found the entry damaged, as
// " (the packed data ran out)"; "" otherwise.
std::string damageReason(const ArchiveEngine& engine, EngineError error);

}  // namespace zbx::tool
