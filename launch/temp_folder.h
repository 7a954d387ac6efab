// The fresh temporary folder of an installation run.
#pragma once

#include <cstddef>

namespace zbx {

// A base folder of the platform (the temporary folder, or on POSIX the next
// one that allows starting programs), a number, then Temp, both levels newly
// created owner-only. 1 done, 0 when no folder could be taken.
int takeTempFolder(char* out, size_t size);

}  // namespace zbx
