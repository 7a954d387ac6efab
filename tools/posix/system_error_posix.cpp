// The operating system's reason for a failure, as the user reads it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/run_report.h"
#include "tools/tool_common.h"

namespace zbx::tool {

int lastSystemError() {
    return errno;
}

std::string systemErrorText(int number) {
    return std::strerror(number);
}

std::string whyCannotCreate(const std::string& path, int fallback) {
    // The nearest folder above that exists must be a folder we may write in.
    std::string at = path;
    for (;;) {
        size_t slash = at.find_last_of('/');
        if (slash == std::string::npos) break;
        at = slash == 0 ? std::string("/") : at.substr(0, slash);
        struct stat st;
        if (stat(at.c_str(), &st) != 0) {
            if (errno == ENOENT && at != "/") continue;
            return std::strerror(errno);
        }
        if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
        if (access(at.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
        break;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    return std::strerror(fallback ? fallback : EIO);
}

}  // namespace zbx::tool
