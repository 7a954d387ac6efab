// Random bytes from the kernel.
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zbx {

namespace {

int readUrandom(unsigned char* out, size_t size) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, out + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    return done == size ? 1 : 0;
}

}  // namespace

int platformRandomBytes(void* out, size_t size) {
    unsigned char* bytes = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < size) {
        ssize_t got = getrandom(bytes + done, size - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno == ENOSYS ? readUrandom(bytes + done, size - done) : 0;
        done += static_cast<size_t>(got);
    }
    return 1;
}

}  // namespace zbx
