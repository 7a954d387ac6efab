/*
 * Folds the engine's error numbers into the process exit codes 0 and 3 to 9, so several errors can
 * share one code. A value without a case of its own ends as 8.
 */
#include "common/exit_codes.h"

#include "common/engine_types.h"

namespace zbx {

int exitCodeFor(uint32_t engineError) {
    switch (engineError) {
        case kOk:
            return 0;
        case kErrCancelled:
            return 9;
        case kErrOpenFailed:
        case kErrNotRaised28005:
        case kErrNotRaised28009:
            return 5;
        case kErrNoMemory:
            return 7;
        case kErrWriteFailed:
            return 6;
        case kErrUnknownMethod:
        case kErrCrc:
        case kErrDamaged:
            return 4;
        case kErrNotRaised28082:
        case kErrNoArchive:
            return 3;
        default:
            return 8;
    }
}

}  // namespace zbx
