// Taking the temporary folder of an installation run.
#include "launch/temp_folder.h"

#include "common/engine_types.h"
#include "files/file_services.h"
#include "platform/platform.h"

namespace zbx {

int takeTempFolder(char* out, size_t size) {
    // Created exclusively and owner-only: nobody can have prepared the
    // folder (or a link in its place) that the program is then started from.
    // A base where that fails gives way to the next one the platform offers.
    for (int index = 0;; ++index) {
        char base[kPathSize] = {0};
        if (platformRunTempBase(index, base, sizeof base) != kPlatformOk || base[0] == 0) return 0;
        if (createTempFolderExclusive(base, out, size)) return 1;
    }
}

}  // namespace zbx
