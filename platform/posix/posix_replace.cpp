// File identity and the atomic replace of a directory entry on POSIX.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include "platform/platform.h"
#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_system_calls.h"

namespace zbx {

// Two paths name the same file when both volume and index match; an index alone is unique only
// within its volume. stat() follows symbolic links, so a link and its target share an identity.
PlatformError platformFileIdentity(const char* path, FileIdentity* out) {
    char native[1024];
    struct stat st;
    if (!path || !*path || !out) return posixFail(ENOENT);
    if (PlatformError e = platformNativePath(path, native, sizeof(native))) return e;
    if (posixSystemCalls().stat(native, &st) != 0) return posixFailFromErrno();
    out->volume = static_cast<uint64_t>(st.st_dev);
    out->index = static_cast<uint64_t>(st.st_ino);
    return kPlatformOk;
}

int platformIsPlainFile(const char* path) {
    char native[1024];
    struct stat st;
    if (!path || !*path || platformNativePath(path, native, sizeof(native))) return 0;
    // lstat() looks at the entry itself, so a symbolic link gives 0 even when it points to a
    // regular file. Errors give 0 too.
    return posixSystemCalls().lstat(native, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

// When nothing exists at `to`, lstat() fails and the rename goes ahead. A symbolic link to a
// folder is not a folder to lstat(), so the link itself is replaced. Both paths must be on one
// file system, or rename() fails.
PlatformError platformReplaceFile(const char* from, const char* to) {
    char nativeFrom[1024], nativeTo[1024];
    if (!from || !to) return posixFail(ENOENT);
    if (PlatformError e = platformNativePath(from, nativeFrom, sizeof(nativeFrom))) return e;
    if (PlatformError e = platformNativePath(to, nativeTo, sizeof(nativeTo))) return e;
    const PosixSystemCalls& sys = posixSystemCalls();
    struct stat st;
    // rename() would also take the place of an empty folder.
    if (sys.lstat(nativeTo, &st) == 0 && S_ISDIR(st.st_mode)) return posixFail(EISDIR);
    return sys.rename(nativeFrom, nativeTo) == 0 ? kPlatformOk : posixFailFromErrno();
}

}  // namespace zbx
