/*
 * Walks a path element by element and stops at the first one with a problem. Within an element a
 * colon is reported before a trailing dot or space, and that before a device name. The resulting
 * code can then be turned into fixed message text.
 */
#include "files/windows_names.h"

#include <cstring>

namespace zbx {
namespace {

// Changes ASCII letters only, so the locale has no influence.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, whatever follows a first dot.
bool isDeviceName(const char* element, size_t length) {
    // For "nul .txt" the stem is 4 long up to the dot and 3 once the space is dropped.
    size_t stem = 0;
    while (stem < length && element[stem] != '.') ++stem;
    // Windows also drops spaces before the extension ("NUL .txt").
    while (stem > 0 && element[stem - 1] == ' ') --stem;
    char s[5] = {0};
    // Checked before the copy, so s always keeps a terminator.
    if (stem != 3 && stem != 4) return false;
    for (size_t i = 0; i < stem; ++i) s[i] = upper(element[i]);
    if (stem == 3)
        return !std::strcmp(s, "CON") || !std::strcmp(s, "PRN") || !std::strcmp(s, "AUX") ||
               !std::strcmp(s, "NUL");
    bool port = !std::strncmp(s, "COM", 3) || !std::strncmp(s, "LPT", 3);
    return port && s[3] >= '1' && s[3] <= '9';
}

}  // namespace

WindowsNameProblem windowsNameProblem(const char* path) {
    if (!path) return kWindowsNameFine;
    const char* p = path;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\\' && *end != '/') ++end;
        size_t n = size_t(end - p);
        bool dots = (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.');
        // Doubled or leading separators give n = 0; skipping them keeps p[n - 1] in range.
        if (n > 0 && !dots) {
            if (std::memchr(p, ':', n)) return kWindowsNameColon;
            if (p[n - 1] == '.' || p[n - 1] == ' ') return kWindowsNameTrailingDotOrSpace;
            if (isDeviceName(p, n)) return kWindowsNameDevice;
        }
        // At the end p stays on the terminator, which ends the loop.
        p = *end ? end + 1 : end;
    }
    return kWindowsNameFine;
}

const char* windowsNameProblemText(WindowsNameProblem problem) {
    switch (problem) {
        case kWindowsNameColon:
            return "Windows cannot hold a ':' in a file name";
        case kWindowsNameTrailingDotOrSpace:
            return "Windows drops a dot or space at the end of a name";
        case kWindowsNameDevice:
            return "the name is a Windows device (CON, PRN, AUX, NUL, COM1-9, LPT1-9)";
        default:
            return "";
    }
}

}  // namespace zbx
