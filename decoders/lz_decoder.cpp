// Placeholder until this family's decoder lands: every entry reports an
// unknown method, so nothing pretends to succeed.
#include <new>

#include "decoders/decoder_api.h"

namespace zbx {

class LzDecoder {
public:
    DecoderLink link;
};

LzDecoder* createLzDecoder(const DecoderLink& link) {
    LzDecoder* decoder = new (std::nothrow) LzDecoder;
    if (decoder) decoder->link = link;
    return decoder;
}

void decodeLz(LzDecoder* decoder, uint32_t, uint32_t, uint32_t) { decoder->link.engine->setError(kErrUnknownMethod); }

void destroyLzDecoder(LzDecoder* decoder) { delete decoder; }

}  // namespace zbx
