// Running a program on a hostile archive and judging what it left behind.
#pragma once

#include <string>
#include <vector>

#include "tests/hostile/hostile_cases.h"

namespace zbx::hostile {

struct RunResult {
    int status = -1;  // exit status; 128 + n after signal n; 124/137 after the time limit
    std::string output;
};

// Runs `command` (a shell command line) in `folder` with no input and a time
// limit, output and errors captured together.
RunResult runIn(const std::string& folder, const std::string& command, int seconds = 60);

std::string shellQuoted(const std::string& s);

// A fresh work folder with out/, outside/ (holding one file) and cwd/.
Work makeWork();
void removeWork(const Work& w);

// What the run must not have done: crash, hang, report a sanitizer finding.
// Empty when none of it happened, else a description.
std::string crashReport(const RunResult& r);

// Writes the case's archive into the work folder; returns its native path.
std::string placeArchive(const Case& c, const Work& w);

}  // namespace zbx::hostile
