// The operating system's reason appended to the writer's and the engine's
// messages, with the file named as the user writes paths.
#pragma once

#include <string>

namespace zbx::tool {

// The reason of the last failed call of the platform layer (errno on POSIX,
// GetLastError on Win32), kept there past the clean-up calls that follow it.
int lastPlatformError();

// "cannot VERB PATH" with PATH in the file layer's form becomes "cannot VERB
// NATIVE: REASON" (REASON only when `reason` is not 0); other texts are kept.
std::string withSystemReason(const std::string& message, int reason);

}  // namespace zbx::tool
