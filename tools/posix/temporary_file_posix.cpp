// A temporary file of our own: mkstemp makes it new and owner-only.
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "tools/archive_argument.h"
#include "tools/tool_common.h"

namespace zbx::tool {

// An empty TMPDIR counts as unset. On success the empty file stays on disk under `path`, and
// removing it is up to the caller.
bool createTemporaryFile(std::string& path, std::string& error) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/zobrix-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer with a
    // terminating null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a temporary file in " + pattern.substr(0, pattern.rfind('/')) +
                ": " + systemErrorText(lastSystemError());
        return false;
    }
    close(fd);
    path = name.data();
    return true;
}

}  // namespace zbx::tool
