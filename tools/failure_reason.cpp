/*
 * Rewrites "cannot VERB PATH" messages with the native path and the system's reason.
 */
#include "tools/failure_reason.h"

#include "platform/platform.h"
#include "tools/tool_common.h"

namespace zbx::tool {

int lastPlatformError() {
    return int(platformLastError());
}

std::string withSystemReason(const std::string& message, int reason) {
    // In "cannot read a.txt" the verb starts at 7, verbEnd is 11 and the path starts at 12.
    if (message.rfind("cannot ", 0) != 0) return message;
    size_t verbEnd = message.find(' ', 7);
    if (verbEnd == std::string::npos) return message;
    std::string path = message.substr(verbEnd + 1);
    std::string out = message.substr(0, verbEnd + 1) + nativePathOf(path.c_str());
    if (reason) out += ": " + systemErrorText(reason);
    return out;
}

}  // namespace zbx::tool
