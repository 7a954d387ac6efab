// Windows starts programs from any folder: the temporary folder is the one base.
#include <windows.h>

#include "platform/platform.h"

namespace zbx {

PlatformError platformRunTempBase(int index, char* out, uint32_t size) {
    if (index != 0) {
        if (out && size) out[0] = 0;
        SetLastError(ERROR_NO_MORE_FILES);
        return ERROR_NO_MORE_FILES;
    }
    return platformTempPath(out, size);
}

}  // namespace zbx
