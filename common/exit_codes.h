// The process exit code for the outcome of a run.
#pragma once

#include <cstdint>

namespace zbx {

int exitCodeFor(uint32_t engineError);

}  // namespace zbx
