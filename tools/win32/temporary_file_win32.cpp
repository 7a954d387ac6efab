// A temporary file of our own: GetTempFileNameA creates a new unique one.
#include <windows.h>

#include "tools/archive_argument.h"
#include "tools/tool_common.h"

namespace zbx::tool {

bool createTemporaryFile(std::string& path, std::string& error) {
    char folder[MAX_PATH + 1], name[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof folder, folder);
    if (n == 0 || n > MAX_PATH || !GetTempFileNameA(folder, "zbx", 0, name)) {
        error = "cannot create a temporary file: " + systemErrorText(lastSystemError());
        return false;
    }
    path = name;
    return true;
}

}  // namespace zbx::tool
