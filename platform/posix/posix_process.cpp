// Process-wide names and the clock on POSIX.
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zbx {
namespace {

uint32_t systemForm(const char* native, char* out, uint32_t size, int trailingBackslash) {
    if (!out || size == 0) return 0;
    if (!platformSystemPath(native, out, size)) {
        out[0] = 0;
        return 0;
    }
    size_t len = strlen(out);
    if (trailingBackslash && (len == 0 || out[len - 1] != '\\')) {
        if (len + 2 > size) {
            out[0] = 0;
            return 0;
        }
        out[len++] = '\\';
        out[len] = 0;
    }
    return static_cast<uint32_t>(len);
}

}  // namespace

uint32_t platformTempPath(char* out, uint32_t size) {
    const char* dir = getenv("TMPDIR");
    if (!dir || dir[0] != '/') dir = "/tmp";
    return systemForm(dir, out, size, 1);
}

uint32_t platformOwnPath(char* out, uint32_t size) {
    char native[1024];
    ssize_t n = readlink("/proc/self/exe", native, sizeof(native) - 1);
    if (n <= 0) {
        if (out && size) out[0] = 0;
        return 0;
    }
    native[n] = 0;
    return systemForm(native, out, size, 0);
}

uint32_t platformCurrentFolder(char* out, uint32_t size) {
    char native[1024];
    if (!getcwd(native, sizeof(native))) {
        if (out && size) out[0] = 0;
        return 0;
    }
    return systemForm(native, out, size, 0);
}

int platformSetCurrentFolder(const char* path) {
    char native[1024];
    if (!platformNativePath(path, native, sizeof(native))) return 0;
    return chdir(native) == 0 ? 1 : 0;
}

uint32_t platformTickCount() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u +
                                 static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

void platformSleep(uint32_t milliseconds) {
    struct timespec t;
    t.tv_sec = static_cast<time_t>(milliseconds / 1000);
    t.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&t, &t) != 0) {
    }
}

uint32_t platformTimeSeconds() {
    return static_cast<uint32_t>(time(nullptr));
}

}  // namespace zbx
