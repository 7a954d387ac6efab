/*
 * Routes open, close, write, read and rename through hooks that fail as a plan asks, and puts the
 * earlier call table back on destruction. An open records the descriptor's path; later closes,
 * writes and reads look it up to decide whether the plan applies, and otherwise go to the default
 * calls. Rename consults the plan alone. The hooks are plain functions sharing one global state,
 * so two SystemFaults objects must not overlap.
 */
#include "tests/engine/system_faults.h"

#include <errno.h>

#include <map>

#include "platform/posix/posix_system_calls.h"

namespace zbx::test {
namespace {

struct State {
    FaultPlan plan;
    std::map<int, std::string> paths;  // open descriptors and their names
    int writes = 0, reads = 0, faults = 0;
    PosixSystemCalls calls;
    const PosixSystemCalls* before = nullptr;
};

State* state = nullptr;

const PosixSystemCalls& real() {
    return posixDefaultSystemCalls();
}

bool named(int fd, const std::string& part) {
    // An empty string is found in every path, so without this an unset plan path would match every
    // recorded descriptor.
    if (part.empty()) return false;
    auto at = state->paths.find(fd);
    return at != state->paths.end() && at->second.find(part) != std::string::npos;
}

ssize_t refuse(int error) {
    ++state->faults;
    errno = error;
    return -1;
}

int openFile(const char* path, int flags, mode_t mode) {
    int fd = real().open(path, flags, mode);
    if (fd >= 0) state->paths[fd] = path;
    return fd;
}

int closeFile(int fd) {
    // Decided before the erase, because the lookup needs the recorded path.
    bool fault = state->plan.closeError && named(fd, state->plan.closePath);
    state->paths.erase(fd);
    int r = real().close(fd);
    if (r == 0 && fault) return int(refuse(state->plan.closeError));
    return r;
}

ssize_t writeFile(int fd, const void* buffer, size_t count) {
    const FaultPlan& p = state->plan;
    if (!named(fd, p.writePath)) return real().write(fd, buffer, count);
    // With writeFailAt 2, matching writes 0 and 1 pass and every later one fails.
    if (p.writeFailAt >= 0 && state->writes++ >= p.writeFailAt) return refuse(p.writeError);
    if (p.writeRoom >= 0) {
        if (state->plan.writeRoom == 0) return refuse(ENOSPC);
        // A short write comes first: with room 100, a write of 150 places 100 bytes and the next
        // gets ENOSPC.
        if (count > size_t(p.writeRoom)) {
            count = size_t(p.writeRoom);
            ++state->faults;
        }
        ssize_t r = real().write(fd, buffer, count);
        if (r > 0) state->plan.writeRoom -= r;
        return r;
    }
    return real().write(fd, buffer, count);
}

ssize_t readFile(int fd, void* buffer, size_t count) {
    const FaultPlan& p = state->plan;
    if (!named(fd, p.readPath)) return real().read(fd, buffer, count);
    if (p.readFailAt >= 0 && state->reads++ >= p.readFailAt) return refuse(EIO);
    if (p.readRoom >= 0) {
        if (p.readRoom == 0) return refuse(EIO);
        if (count > size_t(p.readRoom)) {
            count = size_t(p.readRoom);
            ++state->faults;
        }
        ssize_t r = real().read(fd, buffer, count);
        if (r > 0) state->plan.readRoom -= r;
        return r;
    }
    return real().read(fd, buffer, count);
}

int renameFile(const char* from, const char* to) {
    if (state->plan.renameError) return int(refuse(state->plan.renameError));
    return real().rename(from, to);
}

}  // namespace

SystemFaults::SystemFaults(const FaultPlan& plan) {
    state = new State;
    state->plan = plan;
    state->calls = real();
    state->calls.open = openFile;
    state->calls.close = closeFile;
    state->calls.write = writeFile;
    state->calls.read = readFile;
    state->calls.rename = renameFile;
    // Installed last, since the hooks dereference state.
    state->before = posixSetSystemCalls(&state->calls);
}

SystemFaults::~SystemFaults() {
    posixSetSystemCalls(state->before);
    delete state;
    state = nullptr;
}

int SystemFaults::faults() const {
    return state->faults;
}

}  // namespace zbx::test
