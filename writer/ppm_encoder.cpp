// Placeholder until the method 6 compressor lands.
#include "writer/encoder.h"

namespace zbx {

std::unique_ptr<EntryEncoder> makePpmEncoder(const EncoderSettings&, std::string& error) {
    error = "the compressor for method 6 is not built yet";
    return nullptr;
}

}  // namespace zbx
