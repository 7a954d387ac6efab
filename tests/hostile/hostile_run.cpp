/*
 * Runs shell commands under time and size limits in throwaway folders below /tmp, and hands back
 * exit status and output for tests to judge. A test makes a work folder, places a case's archive
 * in it, runs a program there, checks the result for signs of a crash and removes the folder last.
 */
#include "tests/hostile/hostile_run.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

namespace zbx::hostile {

namespace fs = std::filesystem;

std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped one
        // and opens them again: `it's` becomes `'it'\''s'`.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

RunResult runIn(const std::string& folder, const std::string& command, int seconds) {
    RunResult r;
    // setsid: no controlling terminal, so no question can wait for an answer.
    // ulimit -f: a decoder that runs away past its data is stopped at 64 MiB
    // of output (SIGXFSZ) instead of filling the disk.
    std::string line = "cd " + shellQuoted(folder) +
                       " && ulimit -f 65536 && setsid -w timeout -s KILL " +
                       std::to_string(seconds) + " " + command + " </dev/null 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

Work makeWork() {
    char pattern[] = "/tmp/zbx-hostile-XXXXXX";
    const char* made = mkdtemp(pattern);
    Work w;
    w.root = made ? made : "/tmp/zbx-hostile-failed";
    fs::create_directories(w.out());
    fs::create_directories(w.outside());
    fs::create_directories(w.root + "/cwd");
    writeBytes(w.outside() + "/keep.txt", {'k', 'e', 'e', 'p'});
    return w;
}

void removeWork(const Work& w) {
    // The error_code keeps a failed removal from throwing, which matters when a destructor calls
    // this.
    std::error_code e;
    fs::remove_all(w.root, e);
}

std::string crashReport(const RunResult& r) {
    // 137 is 128 + 9, what timeout's KILL gives, so it must be tested before the general signal
    // case.
    if (r.status == 137 || r.status == 124) return "did not end in time";
    if (r.status > 128) return "ended by signal " + std::to_string(r.status - 128);
    for (const char* mark : {"Sanitizer", "runtime error:", "Unhandled exception",
                             "Unhandled page fault", "wine: Assertion", "Segmentation"}) {
        if (r.output.find(mark) != std::string::npos) return std::string("reported ") + mark;
    }
    return std::string();
}

std::string placeArchive(const Case& c, const Work& w) {
    // build runs before the archive is written because it may create links that the archive's own
    // path goes through.
    Bytes bytes = c.build(w);
    std::string path = w.root + "/" + c.archiveFile;
    writeBytes(path, bytes);
    return path;
}

}  // namespace zbx::hostile
