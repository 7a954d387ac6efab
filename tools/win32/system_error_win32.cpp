// The operating system's reason for a failure, as the user reads it.
#include <windows.h>

#include "tools/run_report.h"
#include "tools/tool_common.h"

namespace zbx::tool {

int lastSystemError() {
    return int(GetLastError());
}

std::string systemErrorText(int number) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             DWORD(number), 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
    if (n == 0) return "error " + std::to_string(number);
    return ansiToUtf8(std::string(text, n).c_str());
}

std::string whyCannotCreate(const std::string& path, int fallback) {
    // The nearest folder above that exists must be a folder.
    std::string at = utf8ToAnsi(path);
    for (;;) {
        size_t slash = at.find_last_of("\\/");
        if (slash == std::string::npos || slash < 3) break;
        at = at.substr(0, slash);
        DWORD attributes = GetFileAttributesA(at.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return systemErrorText(ERROR_DIRECTORY);
        break;
    }
    return systemErrorText(fallback ? fallback : int(ERROR_CANNOT_MAKE));
}

}  // namespace zbx::tool
