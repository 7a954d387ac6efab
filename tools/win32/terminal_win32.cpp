// Terminal questions on Win32: the console, when standard input is one.
#include <windows.h>

#include <cstdio>

#include "tools/tool_common.h"

namespace zbx::tool {

namespace {
// GetConsoleMode fails on a handle that is a file or a pipe, so its mere success answers the
// question.
bool isConsole(DWORD which) {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}
}  // namespace

bool stdinIsTerminal() {
    return isConsole(STD_INPUT_HANDLE);
}
bool stderrIsTerminal() {
    return isConsole(STD_ERROR_HANDLE);
}

bool askLine(const std::string& prompt, std::string& answer, bool echo) {
    answer.clear();
    if (!stdinIsTerminal()) return false;
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    GetConsoleMode(in, &saved);
    // Only the echo bit is cleared; the other modes stay as they were, so line editing goes on as
    // before.
    if (!echo) SetConsoleMode(in, saved & ~DWORD(ENABLE_ECHO_INPUT));
    bool got = false;
    char c;
    DWORD n;
    while (ReadFile(in, &c, 1, &n, nullptr) && n == 1) {
        // Set by the first byte, so a bare Enter returns true with an empty answer, while end of
        // input at once returns false.
        got = true;
        if (c == '\n') break;
        if (c != '\r') answer.push_back(c);
    }
    if (!echo) {
        SetConsoleMode(in, saved);
        std::fputc('\n', stderr);
    }
    return got;
}

}  // namespace zbx::tool
