/*
 * Picks the zero padding by the size of k: 7 gives .007, 42 gives .042.
 */
#include "files/volume_extension.h"

#include "files/shared_helpers.h"

namespace zbx {

void volumeExtension(uint32_t k, char* out, size_t size) {
    if (k < 10)
        strPrint(out, size, ".00%u", k);
    else if (k < 100)
        strPrint(out, size, ".0%u", k);
    else
        strPrint(out, size, ".%u", k);
}

}  // namespace zbx
