// The extension of a multi-volume archive's volume k: .001 to .999, then
// .1000 and on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbx {

void volumeExtension(uint32_t k, char* out, size_t size);

}  // namespace zbx
