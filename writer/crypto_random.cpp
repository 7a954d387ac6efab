/*
 * Fills a buffer with random bytes from the operating system and turns to a second source when the
 * first fails. On Linux the device file supplies whatever getrandom left undone; other non-Windows
 * systems go straight to the device. True means the whole buffer was filled; after false, error is
 * set and the buffer may be partly written.
 */
#include "writer/crypto_random.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif
#include <cerrno>
#endif

namespace zbx {

#ifdef _WIN32

bool secureRandom(void* buffer, size_t size, std::string& error) {
    // Loaded at run time so the tool needs no extra import library.
    using BCryptGen = LONG(WINAPI*)(void*, PUCHAR, ULONG, ULONG);
    using RtlGen = BOOLEAN(WINAPI*)(PVOID, ULONG);
    const ULONG kSystemPreferred = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
    if (HMODULE bcrypt = LoadLibraryA("bcrypt.dll")) {
        auto gen = reinterpret_cast<BCryptGen>(
            reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptGenRandom")));
        // A missing export leaves gen null. The call returns a status in which negative values are
        // failures.
        bool ok =
            gen && gen(nullptr, static_cast<PUCHAR>(buffer), ULONG(size), kSystemPreferred) >= 0;
        // gen points into the library, so it is freed only after the call.
        FreeLibrary(bcrypt);
        if (ok) return true;
    }
    if (HMODULE advapi = LoadLibraryA("advapi32.dll")) {
        // RtlGenRandom is exported under this name; it returns a boolean, not a status.
        auto gen = reinterpret_cast<RtlGen>(
            reinterpret_cast<void*>(GetProcAddress(advapi, "SystemFunction036")));
        bool ok = gen && gen(buffer, ULONG(size));
        FreeLibrary(advapi);
        if (ok) return true;
    }
    error = "the system's random source is not available";
    return false;
}

#else

bool secureRandom(void* buffer, size_t size, std::string& error) {
    unsigned char* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
#if defined(__linux__)
    while (done < size) {
        ssize_t got = getrandom(out + done, size - done, 0);
        if (got < 0) {
            // A signal interrupted the call, so it is tried again. Other errors, such as a kernel
            // without getrandom, fall through to the device with done kept.
            if (errno == EINTR) continue;
            break;
        }
        done += size_t(got);
    }
    if (done == size) return true;
#endif
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open /dev/urandom";
        return false;
    }
    while (done < size) {
        ssize_t got = read(fd, out + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        // Zero means end of file; without this exit the loop would never finish.
        if (got <= 0) break;
        done += size_t(got);
    }
    close(fd);
    if (done != size) {
        error = "cannot read /dev/urandom";
        return false;
    }
    return true;
}

#endif

}  // namespace zbx
