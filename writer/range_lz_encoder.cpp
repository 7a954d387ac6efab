// Placeholder until the method 7 compressor lands.
#include "writer/encoder.h"

namespace zbx {

std::unique_ptr<EntryEncoder> makeRangeLzEncoder(const EncoderSettings&, std::string& error) {
    error = "the compressor for method 7 is not built yet";
    return nullptr;
}

}  // namespace zbx
