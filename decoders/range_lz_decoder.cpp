// Placeholder until this family's decoder lands: every entry reports an
// unknown method, so nothing pretends to succeed.
#include <new>

#include "decoders/decoder_api.h"

namespace zbx {

class RangeLzDecoder {
public:
    DecoderLink link;
};

RangeLzDecoder* createRangeLzDecoder(const DecoderLink& link) {
    RangeLzDecoder* decoder = new (std::nothrow) RangeLzDecoder;
    if (decoder) decoder->link = link;
    return decoder;
}

void decodeRangeLz(RangeLzDecoder* decoder, uint32_t, uint32_t, uint32_t) { decoder->link.engine->setError(kErrUnknownMethod); }

void destroyRangeLzDecoder(RangeLzDecoder* decoder) { delete decoder; }

}  // namespace zbx
