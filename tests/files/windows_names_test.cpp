// Names Windows cannot hold: device names with or without an extension,
// trailing dots and spaces, colons; in any element of a path.
#include <gtest/gtest.h>

#include "files/windows_names.h"

namespace zbx {
namespace {

// Runs a table of paths through windowsNameProblem and compares the one verdict each gets with the
// expected one. Near misses stand beside real problems, so matching too much fails as surely as
// matching too little.
TEST(WindowsNames, EveryElementIsLookedAt) {
    struct Row {
        const char* path;
        WindowsNameProblem problem;
    };
    // Device rows expect case to be ignored and only the part before the first dot to count, less
    // trailing spaces: "con.tar.gz" and "NUL .txt" are devices, "COM10" is not. Both slash kinds
    // separate elements, as "a/b /c" shows.
    const Row rows[] = {
        {"readme.txt", kWindowsNameFine},
        {"sub\\folder\\file", kWindowsNameFine},
        {"..\\.\\a", kWindowsNameFine},  // left to the path checks
        {"CONSOLE.txt", kWindowsNameFine},
        {"COM0", kWindowsNameFine},
        {"COM10", kWindowsNameFine},
        {"auxiliary", kWindowsNameFine},
        {".hidden", kWindowsNameFine},
        {"a.b.c", kWindowsNameFine},
        {"NUL", kWindowsNameDevice},
        {"nul", kWindowsNameDevice},
        {"AUX.txt", kWindowsNameDevice},
        {"con.tar.gz", kWindowsNameDevice},
        {"PRN", kWindowsNameDevice},
        {"sub\\COM1", kWindowsNameDevice},
        {"LPT9.log", kWindowsNameDevice},
        {"NUL .txt", kWindowsNameDevice},
        {"aux\\inside.txt", kWindowsNameDevice},
        {"trail.", kWindowsNameTrailingDotOrSpace},
        {"space ", kWindowsNameTrailingDotOrSpace},
        {"dir.\\file", kWindowsNameTrailingDotOrSpace},
        {"a/b /c", kWindowsNameTrailingDotOrSpace},
        {":Arch.3perl.gz", kWindowsNameColon},
        {"file.txt:stream", kWindowsNameColon},
        {"C:\\x", kWindowsNameColon},
        {"", kWindowsNameFine},
    };
    // EXPECT carries on after a mismatch, so one run reports every wrong row, named by its path.
    for (const Row& r : rows) EXPECT_EQ(windowsNameProblem(r.path), r.problem) << r.path;
    // A null path must be accepted and judged like the empty one.
    EXPECT_EQ(windowsNameProblem(nullptr), kWindowsNameFine);
}

}  // namespace
}  // namespace zbx
