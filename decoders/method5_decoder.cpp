// Placeholder until this family's decoder lands: every entry reports an
// unknown method, so nothing pretends to succeed.
#include <new>

#include "decoders/decoder_api.h"

namespace zbx {

class Method5Decoder {
public:
    DecoderLink link;
};

Method5Decoder* createMethod5Decoder(const DecoderLink& link) {
    Method5Decoder* decoder = new (std::nothrow) Method5Decoder;
    if (decoder) decoder->link = link;
    return decoder;
}

void decodeMethod5(Method5Decoder* decoder) { decoder->link.engine->setError(kErrUnknownMethod); }

void destroyMethod5Decoder(Method5Decoder* decoder) { delete decoder; }

}  // namespace zbx
