// File identity and the atomic replace of a directory entry on POSIX.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include "platform/platform.h"

namespace zbx {

int platformFileIdentity(const char* path, FileIdentity* out) {
    char native[1024];
    struct stat st;
    if (!path || !*path || !out || !platformNativePath(path, native, sizeof(native))) return 0;
    if (stat(native, &st) != 0) return 0;
    out->volume = static_cast<uint64_t>(st.st_dev);
    out->index = static_cast<uint64_t>(st.st_ino);
    return 1;
}

int platformReplaceFile(const char* from, const char* to) {
    char nativeFrom[1024], nativeTo[1024];
    if (!from || !to || !platformNativePath(from, nativeFrom, sizeof(nativeFrom)) ||
        !platformNativePath(to, nativeTo, sizeof(nativeTo)))
        return 0;
    struct stat st;
    // rename() would also take the place of an empty folder.
    if (lstat(nativeTo, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return rename(nativeFrom, nativeTo) == 0 ? 1 : 0;
}

}  // namespace zbx
