// Random bytes from the kernel.
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_errors.h"

namespace zbx {

namespace {

PlatformError readUrandom(unsigned char* out, size_t size) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return posixFailFromErrno();
    size_t done = 0;
    // Reported when read() returns 0 before size is reached, since errno is not set then.
    int error = EIO;
    while (done < size) {
        ssize_t got = read(fd, out + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        // Saved at once because close() below may change errno.
        if (got < 0) error = errno;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    return done == size ? kPlatformOk : posixFail(error);
}

}  // namespace

PlatformError platformRandomBytes(void* out, size_t size) {
    unsigned char* bytes = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < size) {
        // Flags of 0 make the call wait until the kernel's generator is ready. Large requests may
        // come back short, hence the loop.
        ssize_t got = getrandom(bytes + done, size - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            return errno == ENOSYS ? readUrandom(bytes + done, size - done) : posixFailFromErrno();
        done += static_cast<size_t>(got);
    }
    return kPlatformOk;
}

}  // namespace zbx
