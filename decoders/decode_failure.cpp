/*
 * Maps the number of a decode failure to a fixed English phrase, a string literal that callers may
 * keep but must not free.
 */
#include "decoders/decoder_api.h"

namespace zbx {

const char* decodeFailureText(uint32_t failure) {
    switch (failure) {
        case kFailureInputRanOut:
            return "the packed data ran out";
        case kFailureEmptySteps:
            return "too many steps produced nothing";
        case kFailureCodeLengths:
            return "a block's code lengths make no prefix code";
        case kFailureDistanceSlot:
            return "a distance slot beyond the window";
        case kFailureMultimediaBlock:
            return "a multimedia block did not decode";
        case kFailureWindowChange:
            return "a continued entry changed the window size";
        // Also takes numbers outside the enum, so the result is never null; a new reason without
        // its own case silently reads as empty.
        default:
            return "";
    }
}

}  // namespace zbx
