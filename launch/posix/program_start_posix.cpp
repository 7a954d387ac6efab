// Starting the configured program on POSIX: the archive carries no file
// modes, so the program gets its execute bit first; it runs as a child whose
// exit is collected with waitpid. This process is made the reaper of its
// orphaned descendants, so what setup leaves running becomes our child and
// the wait can include it (the Win32 stub uses a job object). The program
// stays in our process group: on the terminal's foreground it can read the
// terminal, and Ctrl-C reaches it as before.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/engine_types.h"
#include "launch/launch_platform.h"
#include "launch/program_exit_code.h"
#include "platform/platform.h"

namespace zbx {

namespace {

constexpr int kMaxArguments = 64;
pid_t startedChild = -1;
int childEnded = 1;
int reapingDescendants = 0;
char startedPath[4 * kPathSize];

// Collects every ended child; 1 when none is left.
int collectChildren() {
    for (;;) {
        int status = 0;
        pid_t done = waitpid(-1, &status, WNOHANG);
        if (done > 0) {
            if (done == startedChild) childEnded = 1;
            continue;
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && errno == ECHILD) childEnded = 1;
        return done < 0 && errno == ECHILD ? 1 : 0;
    }
}

}  // namespace

int startProgram(void* ownerWindow, const char* programPath, const char* parameters) {
    releaseStartedProcess();
    char native[4 * kPathSize];
    if (platformNativePath(programPath, native, sizeof native)) return 0;
    if (strlen(programPath) >= sizeof startedPath) return 0;
    if (!reapingDescendants) reapingDescendants = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;

    struct stat info;
    if (lstat(native, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    if ((info.st_mode & S_IXUSR) == 0 && chmod(native, (info.st_mode & 07777) | S_IXUSR) != 0) {
        return 0;
    }

    // The parameter text arrives in the ANSI code page; arguments go out as UTF-8.
    char utf8[4 * kPathSize];
    platformAnsiToUtf8(parameters ? parameters : "", utf8, sizeof utf8);
    char storage[4 * kPathSize];
    char* argv[kMaxArguments + 2];
    argv[0] = native;
    int count = splitParameters(utf8, storage, sizeof storage, argv + 1, kMaxArguments);
    if (count < 0) return 0;
    argv[count + 1] = nullptr;

    // A close-on-exec pipe tells whether exec succeeded: it closes unread
    // when it did, and carries errno when it did not.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return 0;
    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return 0;
    }
    if (child == 0) {
        close(report[0]);
        signal(SIGPIPE, SIG_DFL);
        // execvp runs a script without "#!" line through /bin/sh.
        execvp(native, argv);
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got > 0) {
        waitpid(child, nullptr, 0);
        return 0;
    }
    startedChild = child;
    childEnded = 0;
    strcpy(startedPath, programPath);
    return 1;
}

int startedProcessEnded() {
    if (startedChild < 0 || childEnded) return 1;
    int status = 0;
    pid_t done = waitpid(startedChild, &status, WNOHANG);
    if (done == startedChild) {
        // A signal's end reads as a shell does: 128 + the signal.
        noteProgramExitCode(WIFEXITED(status) ? uint32_t(WEXITSTATUS(status))
                                              : uint32_t(128 + WTERMSIG(status)));
    }
    if (done == startedChild || (done < 0 && errno == ECHILD)) childEnded = 1;
    return childEnded;
}

int isStartedProgram(const char* path) {
    return startedPath[0] && strcmp(startedPath, path) == 0 ? 1 : 0;
}

int startedProcessTreeEnded() {
    if (!reapingDescendants) return startedProcessEnded();
    return collectChildren();
}

void releaseStartedProcess() {
    startedProcessEnded();
    startedChild = -1;
    childEnded = 1;
    startedPath[0] = 0;
}

}  // namespace zbx
