// The fresh temporary folder of an installation run.
#pragma once

#include <cstddef>

namespace zbx {

// The platform's temporary folder, a number, then Temp, both levels newly
// created. 1 done, 0 when no folder could be taken.
int takeTempFolder(char* out, size_t size);

}  // namespace zbx
