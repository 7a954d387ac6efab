// Placeholder until the method 5 compressor lands.
#include "writer/encoder.h"

namespace zbx {

std::unique_ptr<EntryEncoder> makeAudioEncoder(const EncoderSettings&, std::string& error) {
    error = "the compressor for method 5 is not built yet";
    return nullptr;
}

}  // namespace zbx
