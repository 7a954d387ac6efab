// Names that Windows cannot hold as they are: a colon (a drive or a data
// stream), an element that ends in a dot or a space (Windows drops those,
// so two names become one) and the reserved device names, also with an
// extension (AUX.txt opens the device, not a file).
#pragma once

#include <cstddef>

namespace zbx {

enum WindowsNameProblem {
    kWindowsNameFine = 0,
    kWindowsNameColon,
    kWindowsNameTrailingDotOrSpace,
    kWindowsNameDevice,
};

// Looks at every element of `path` (separators '\\' and '/'); "." and ".."
// elements are left to the path checks.
WindowsNameProblem windowsNameProblem(const char* path);

// A short English description of the problem, for messages.
const char* windowsNameProblemText(WindowsNameProblem problem);

}  // namespace zbx
