// Whether an entry's target path names the file the entry stored, and one
// that the system can hold: a cut name could be another entry's file, and
// Windows would quietly change or refuse some names (or open a device).
#include <cstring>

#include "engine/archive_engine.h"
#include "files/windows_names.h"

namespace zbx {

int entryTargetUsable(const FileEntry& entry, const char* target, const char* targetFolder,
                      int whole) {
    if (!whole || entry.nameCut) return 0;
#ifdef _WIN32
    size_t folder = std::strlen(targetFolder);
    if (std::strncmp(target, targetFolder, folder) != 0) folder = 0;
    if (windowsNameProblem(target + folder) != kWindowsNameFine) return 0;
#else
    (void)target;
    (void)targetFolder;
#endif
    return 1;
}

}  // namespace zbx
