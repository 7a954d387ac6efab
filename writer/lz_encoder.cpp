// Placeholder until the methods 1 to 4 compressor lands.
#include "writer/encoder.h"

namespace zbx {

std::unique_ptr<EntryEncoder> makeLzEncoder(const EncoderSettings&, std::string& error) {
    error = "the compressor for methods 1 to 4 is not built yet";
    return nullptr;
}

}  // namespace zbx
