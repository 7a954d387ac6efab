// Placeholder until this family's decoder lands: every entry reports an
// unknown method, so nothing pretends to succeed.
#include <new>

#include "decoders/decoder_api.h"

namespace zbx {

class Method6Decoder {
public:
    DecoderLink link;
};

Method6Decoder* createMethod6Decoder(const DecoderLink& link) {
    Method6Decoder* decoder = new (std::nothrow) Method6Decoder;
    if (decoder) decoder->link = link;
    return decoder;
}

void decodeMethod6(Method6Decoder* decoder, uint32_t, uint32_t) { decoder->link.engine->setError(kErrUnknownMethod); }

void destroyMethod6Decoder(Method6Decoder* decoder) { delete decoder; }

}  // namespace zbx
