// The last failure of this layer and the system's text for it on POSIX.
#include <errno.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/posix/posix_errors.h"

namespace zbx {
namespace {

thread_local PlatformError lastFailure = 0;

}  // namespace

PlatformError posixFail(int error) {
    lastFailure = static_cast<PlatformError>(error > 0 ? error : EIO);
    return lastFailure;
}

PlatformError posixFailFromErrno() {
    return posixFail(errno);
}

PlatformError platformLastError() {
    return lastFailure;
}

int platformErrorIsExists(PlatformError error) {
    return error == static_cast<PlatformError>(EEXIST);
}

size_t platformErrorText(PlatformError error, char* out, size_t size) {
    if (!out || size == 0) return 0;
    char buffer[256];
    // The GNU strerror_r returns its text, which need not be in the buffer.
    const char* text = strerror_r(static_cast<int>(error), buffer, sizeof buffer);
    size_t length = strlen(text);
    if (length + 1 > size) length = size - 1;
    memcpy(out, text, length);
    out[length] = 0;
    return length;
}

}  // namespace zbx
