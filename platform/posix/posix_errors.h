// How the POSIX layer records a failure (see platformLastError).
#pragma once

#include "platform/platform.h"

namespace zbx {

// Records `error` (EIO when it names none) as the last failure and returns it.
PlatformError posixFail(int error);
PlatformError posixFailFromErrno();

}  // namespace zbx
