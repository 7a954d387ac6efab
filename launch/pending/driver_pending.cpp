// Stand-in for the extraction driver while the shell has none: both passes
// report "not available", so nothing pretends to succeed. launch/CMakeLists.txt
// adds this file only when no shell source defines the passes.
#include "engine/engine_types.h"

namespace zbx {

EngineError listAndVerifyPass() { return kErrNotAvailable; }
EngineError extractionPass(const char*) { return kErrNotAvailable; }

}  // namespace zbx
