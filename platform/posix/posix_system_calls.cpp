/*
 * Keeps a pointer to the table of system calls in use, which starts at the constant table of the
 * system's own functions. The file layer fetches its calls through that pointer, so a swap shows
 * at the next fetch. The setter returns the former table so that a caller can put it back.
 */
#include "platform/posix/posix_system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace zbx {
namespace {

// open() is variadic; the table holds a plain three-argument form.
int openFile(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

// Filled by position: the order must be that of the fields in PosixSystemCalls.
const PosixSystemCalls kSystem = {
    openFile, ::close, ::read,   ::write, ::lseek,    ::fstat,   ::lstat,   ::stat,     ::unlink,
    ::mkdir,  ::rmdir, ::rename, ::chmod, ::futimens, ::opendir, ::readdir, ::closedir,
};

const PosixSystemCalls* inUse = &kSystem;

}  // namespace

const PosixSystemCalls& posixDefaultSystemCalls() {
    return kSystem;
}

const PosixSystemCalls& posixSystemCalls() {
    return *inUse;
}

const PosixSystemCalls* posixSetSystemCalls(const PosixSystemCalls* calls) {
    const PosixSystemCalls* before = inUse;
    // Only the pointer is kept, so the table must outlive its use.
    inUse = calls ? calls : &kSystem;
    return before;
}

}  // namespace zbx
