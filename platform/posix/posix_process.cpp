// Process-wide names and the clock on POSIX.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_errors.h"

namespace zbx {
namespace {

// Turns a native path into the program's own form in out. On failure a usable out is left as an
// empty string, never as a partial path.
PlatformError systemForm(const char* native, char* out, uint32_t size, int trailingBackslash) {
    if (!out || size == 0) return posixFail(ENAMETOOLONG);
    if (PlatformError e = platformSystemPath(native, out, size)) {
        out[0] = 0;
        return e;
    }
    size_t len = strlen(out);
    if (trailingBackslash && (len == 0 || out[len - 1] != '\\')) {
        // Two more bytes are needed, the backslash and the terminator: a path of 6 characters
        // needs a size of 8.
        if (len + 2 > size) {
            out[0] = 0;
            return posixFail(ENAMETOOLONG);
        }
        out[len++] = '\\';
        out[len] = 0;
    }
    return kPlatformOk;
}

}  // namespace

PlatformError platformTempPath(char* out, uint32_t size) {
    const char* dir = getenv("TMPDIR");
    // An unset, empty or relative TMPDIR is ignored, so the result does not depend on the current
    // folder.
    if (!dir || dir[0] != '/') dir = "/tmp";
    return systemForm(dir, out, size, 1);
}

PlatformError platformOwnPath(char* out, uint32_t size) {
    char native[1024];
    // readlink() does not terminate its result; the byte held back here is for the zero written
    // below.
    ssize_t n = readlink("/proc/self/exe", native, sizeof(native) - 1);
    if (n <= 0) {
        if (out && size) out[0] = 0;
        return posixFail(n < 0 ? errno : ENOENT);
    }
    native[n] = 0;
    return systemForm(native, out, size, 0);
}

PlatformError platformCurrentFolder(char* out, uint32_t size) {
    char native[1024];
    // getcwd() fails rather than cuts when the path does not fit in native.
    if (!getcwd(native, sizeof(native))) {
        if (out && size) out[0] = 0;
        return posixFailFromErrno();
    }
    return systemForm(native, out, size, 0);
}

PlatformError platformSetCurrentFolder(const char* path) {
    char native[1024];
    if (PlatformError e = platformNativePath(path, native, sizeof(native))) return e;
    return chdir(native) == 0 ? kPlatformOk : posixFailFromErrno();
}

uint32_t platformTickCount() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Wraps to 0 after 2^32 ms, about 49.7 days. Compare ticks by unsigned subtraction, which
    // stays right across one wrap: 5 - 0xFFFFFFFB is 10.
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u +
                                 static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

void platformSleep(uint32_t milliseconds) {
    struct timespec t;
    t.tv_sec = static_cast<time_t>(milliseconds / 1000);
    t.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // A signal ends nanosleep() early and leaves the remaining time in t, so the next call sleeps
    // only for the rest.
    while (nanosleep(&t, &t) != 0) {
    }
}

uint32_t platformTimeSeconds() {
    return static_cast<uint32_t>(time(nullptr));
}

}  // namespace zbx
