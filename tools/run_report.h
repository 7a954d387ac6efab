// What test and extract print about their run: the JSON document (--json),
// and the one-line reason when an output file could not be created.
#pragma once

#include <string>
#include <vector>

#include "common/engine_types.h"
#include "tools/tool_common.h"

namespace zbx::tool {

// {"archive", "entries":[{"name","size","packed","result",...}], "kept",
// "unmatchedMasks", "error"} on stdout.
void printRunJson(const std::string& archive, const ToolHost& host, EngineError error,
                  const std::vector<std::string>& unmatchedMasks);

// The engine's 28002 came from creating the current entry's target (not from
// the archive): prints "cannot create TARGET: REASON" and returns true. For
// 28004 with a known reason: "cannot write TARGET: REASON".
bool reportTargetFault(const ToolHost& host, EngineError error, int savedSystemError);

// Why a file cannot be created at `utf8Path`, found by looking at the folders
// above it; `fallback` (an errno or GetLastError value) when they look fine.
std::string whyCannotCreate(const std::string& utf8Path, int fallback);

}  // namespace zbx::tool
