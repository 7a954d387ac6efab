// The system calls under the POSIX file layer, in one table (as SQLite's VFS
// keeps its calls) so that tests can put failing or short ones in their place.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "platform/platform.h"

namespace zbx {

struct PosixSystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstat)(int fd, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rmdir)(const char* path);
    int (*rename)(const char* from, const char* to);
    int (*chmod)(const char* path, mode_t mode);
    int (*futimens)(int fd, const struct timespec times[2]);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
};

// The operating system's own calls (what a replacement forwards to).
const PosixSystemCalls& posixDefaultSystemCalls();
// The calls in use.
const PosixSystemCalls& posixSystemCalls();
// Puts `calls` in use (null: the system's own) and returns the table used
// before. Swap only while no other thread is inside the file layer.
const PosixSystemCalls* posixSetSystemCalls(const PosixSystemCalls* calls);

}  // namespace zbx
