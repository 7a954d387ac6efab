// Where an installation run may put the folder it starts its program from.
// A base mounted noexec (a hardened /tmp) would extract fine and then fail
// to start the program, so such bases are passed over, in this order:
// $TMPDIR, /tmp, /var/tmp, /dev/shm, $HOME/.cache, the installer's folder.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_errors.h"

namespace zbx {

namespace {

constexpr size_t kNativeSize = 1024;
constexpr int kCandidates = 6;

// Candidate `which` in native form; false when it is not defined here.
bool candidate(int which, char* out, size_t size) {
    const char* fixed[] = {nullptr, "/tmp", "/var/tmp", "/dev/shm"};
    const char* text = nullptr;
    if (which == 0) {
        text = getenv("TMPDIR");
    } else if (which < 4) {
        text = fixed[which];
    } else if (which == 4) {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') return false;
        if (snprintf(out, size, "%s/.cache", home) >= static_cast<int>(size)) return false;
        return true;
    } else {
        ssize_t n = readlink("/proc/self/exe", out, size - 1);
        if (n <= 0) return false;
        out[n] = 0;
        char* slash = strrchr(out, '/');
        if (!slash) return false;
        slash[slash == out ? 1 : 0] = 0;
        return true;
    }
    if (!text || text[0] != '/' || strlen(text) >= size) return false;
    strcpy(out, text);
    return true;
}

// A folder we may create in and start programs from, and that nobody else
// can rename our folder out of: not writable by others unless sticky, owned
// by us or by root.
bool usable(const char* native) {
    struct stat info;
    if (stat(native, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (access(native, W_OK | X_OK) != 0) return false;
    if (info.st_uid != geteuid() && info.st_uid != 0) return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX)) return false;
    struct statvfs fs;
    if (statvfs(native, &fs) != 0) return false;
    return (fs.f_flag & ST_NOEXEC) == 0;
}

}  // namespace

PlatformError platformRunTempBase(int index, char* out, uint32_t size) {
    if (!out || size == 0) return posixFail(ENAMETOOLONG);
    out[0] = 0;
    int found = -1;
    for (int which = 0; which < kCandidates; ++which) {
        char native[kNativeSize];
        char system[kNativeSize];
        if (!candidate(which, native, sizeof native) || !usable(native) ||
            platformSystemPath(native, system, sizeof system))
            continue;
        size_t length = strlen(system);
        if (length == 0 || system[length - 1] != '\\') {
            if (length + 2 > sizeof system) continue;
            system[length++] = '\\';
            system[length] = 0;
        }
        if (++found < index) continue;
        if (length + 1 > size) return posixFail(ENAMETOOLONG);
        memcpy(out, system, length + 1);
        return kPlatformOk;
    }
    return posixFail(ENOENT);
}

}  // namespace zbx
