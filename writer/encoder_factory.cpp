/*
 * Maps a method number to the encoder family that serves it; a family's refusal reaches the caller
 * unchanged, as null with that family's error text.
 */
#include "writer/encoder.h"

namespace zbx {

std::unique_ptr<EntryEncoder> makeEncoder(const EncoderSettings& settings, std::string& error) {
    switch (settings.method) {
        case 1:
        case 2:
        case 3:
        case 4:
            return makeLzEncoder(settings, error);
        case 5:
            return makeAudioEncoder(settings, error);
        case 6:
            return makePpmdEncoder(settings, error);
        case 7:
            return makeRangeLzEncoder(settings, error);
        // Method 0 ends here too, as stored entries need no encoder.
        default:
            error = "unknown compression method " + std::to_string(settings.method);
            return nullptr;
    }
}

}  // namespace zbx
