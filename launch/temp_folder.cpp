// Taking the temporary folder of an installation run.
#include "launch/temp_folder.h"

#include "engine/engine_types.h"
#include "engine/files/file_services.h"
#include "platform/platform.h"

namespace zbx {

int takeTempFolder(char* out, size_t size) {
    char tempPath[kPathSize] = {0};
    if (platformTempPath(tempPath, sizeof tempPath) == 0 || tempPath[0] == 0) return 0;
    // Created exclusively, owner-only on POSIX: nobody can have prepared the
    // folder (or a link in its place) that the program is then started from.
    return createTempFolderExclusive(tempPath, out, size);
}

}  // namespace zbx
