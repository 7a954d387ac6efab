// Which processes run a given program, from /proc. A process matches when
// its executable is the program, or when it is an interpreter whose script
// argument is the program (a "#!" script). A process whose executable cannot
// be read (another user's) matches by file name, as on Windows.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "launch/installation_run.h"
#include "platform/platform.h"

namespace zbx {

namespace {

constexpr size_t kNativeSize = PATH_MAX + 1;
constexpr size_t kCommandLineSize = 8192;

struct Target {
    char path[kNativeSize];
    const char* name;
};

bool copyText(char* out, size_t size, const char* text) {
    size_t length = strlen(text);
    if (length >= size) return false;
    memcpy(out, text, length + 1);
    return true;
}

const char* baseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Reads a small /proc file; the text is terminated, the length returned (-1 on failure).
ssize_t readProcFile(const char* path, char* buffer, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t used = 0;
    while (used + 1 < size) {
        ssize_t got = read(fd, buffer + used, size - 1 - used);
        if (got <= 0) break;
        used += static_cast<size_t>(got);
    }
    close(fd);
    buffer[used] = 0;
    return static_cast<ssize_t>(used);
}

bool isZombie(int pid) {
    char path[64], stat[512];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    if (readProcFile(path, stat, sizeof stat) <= 0) return true;  // gone
    const char* nameEnd = strrchr(stat, ')');  // the name may hold blanks and parentheses
    return nameEnd && nameEnd[1] == ' ' && (nameEnd[2] == 'Z' || nameEnd[2] == 'X');
}

// The first argument after argv[0] that is not an option: the script a "#!"
// line hands to its interpreter. Made absolute against the process's folder.
bool scriptArgument(int pid, const char* commandLine, size_t length, char* out, size_t size) {
    size_t at = strlen(commandLine) + 1;
    while (at < length) {
        const char* argument = commandLine + at;
        at += strlen(argument) + 1;
        if (argument[0] == '-' || argument[0] == 0) continue;
        if (argument[0] == '/') {
            if (!copyText(out, size, argument)) return false;
        } else {
            char link[64], folder[kNativeSize];
            snprintf(link, sizeof link, "/proc/%d/cwd", pid);
            ssize_t n = readlink(link, folder, sizeof folder - 1);
            if (n <= 0) return false;
            folder[n] = 0;
            if (snprintf(out, size, "%s/%s", folder, argument) >= static_cast<int>(size)) {
                return false;
            }
        }
        char resolved[kNativeSize];
        if (realpath(out, resolved) && !copyText(out, size, resolved)) return false;
        return true;
    }
    return false;
}

bool processMatches(int pid, const Target& target) {
    char link[64], executable[kNativeSize];
    snprintf(link, sizeof link, "/proc/%d/exe", pid);
    ssize_t n = readlink(link, executable, sizeof executable - 1);
    bool executableKnown = n > 0;
    if (executableKnown) {
        executable[n] = 0;
        const char* deleted = " (deleted)";
        size_t length = static_cast<size_t>(n), tail = strlen(deleted);
        if (length > tail && strcmp(executable + length - tail, deleted) == 0) {
            executable[length - tail] = 0;
        }
        if (strcmp(executable, target.path) == 0) return true;
    }

    char path[64];
    static char commandLine[kCommandLineSize];
    snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    ssize_t length = readProcFile(path, commandLine, sizeof commandLine);
    if (length <= 0) return false;
    char script[kNativeSize];
    bool hasScript =
        scriptArgument(pid, commandLine, static_cast<size_t>(length), script, sizeof script);
    if (executableKnown) return hasScript && strcmp(script, target.path) == 0;
    if (strcmp(baseName(commandLine), target.name) == 0) return true;
    return hasScript && strcmp(baseName(script), target.name) == 0;
}

}  // namespace

int isProgramRunning(const char* path) {
    static Target target;
    if (platformNativePath(path, target.path, sizeof target.path)) return 0;
    char resolved[kNativeSize];
    if (realpath(target.path, resolved)) copyText(target.path, sizeof target.path, resolved);
    target.name = baseName(target.path);

    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    int self = static_cast<int>(getpid());
    int found = 0;
    while (!found) {
        dirent* entry = readdir(proc);
        if (!entry) break;
        const char* name = entry->d_name;
        if (name[0] < '1' || name[0] > '9' || strspn(name, "0123456789") != strlen(name)) continue;
        long pid = strtol(name, nullptr, 10);
        if (pid <= 0 || pid > 0x7FFFFFFF || pid == self || isZombie(static_cast<int>(pid)))
            continue;
        if (processMatches(static_cast<int>(pid), target)) found = 1;
    }
    closedir(proc);
    return found;
}

}  // namespace zbx
