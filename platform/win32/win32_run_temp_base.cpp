// Windows starts programs from any folder: the temporary folder is the one base.
#include "platform/platform.h"

namespace zbx {

uint32_t platformRunTempBase(int index, char* out, uint32_t size) {
    if (index != 0) {
        if (out && size) out[0] = 0;
        return 0;
    }
    return platformTempPath(out, size);
}

}  // namespace zbx
