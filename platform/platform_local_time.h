// Local time conversion of FILETIMEs (FileTimeToLocalFileTime and back).
#pragma once

#include <cstdint>

namespace zbx {

uint64_t platformUtcToLocalFileTime(uint64_t utc);
uint64_t platformLocalToUtcFileTime(uint64_t local);

}  // namespace zbx
