// The engine's view of the decoder families: create, decode one entry,
// destroy. The outcome of decode is the engine's error field and the bytes
// written, with the CRC kept in EntryDecodeState.
#pragma once

#include <cstdint>

#include "decoders/decoder_link.h"

namespace zbx {

class LzDecoder;       // methods 1 to 4
class RangeLzDecoder;  // method 7
class Method6Decoder;  // PPMd var.I
class Method5Decoder;  // lossless audio

// Each create returns null when memory is short (the engine sets 28003).
LzDecoder* createLzDecoder(const DecoderLink& link);
void decodeLz(LzDecoder* decoder, uint32_t hasFilterHeader, uint32_t continueWindow,
              uint32_t windowSize);
void destroyLzDecoder(LzDecoder* decoder);

RangeLzDecoder* createRangeLzDecoder(const DecoderLink& link);
void decodeRangeLz(RangeLzDecoder* decoder, uint32_t hasFilterHeader, uint32_t continueWindow,
                   uint32_t windowSize);
void destroyRangeLzDecoder(RangeLzDecoder* decoder);

Method6Decoder* createMethod6Decoder(const DecoderLink& link);
void decodeMethod6(Method6Decoder* decoder, uint32_t hasFilterHeader, uint32_t continueFlag);
void destroyMethod6Decoder(Method6Decoder* decoder);

Method5Decoder* createMethod5Decoder(const DecoderLink& link);
void decodeMethod5(Method5Decoder* decoder);
void destroyMethod5Decoder(Method5Decoder* decoder);

}  // namespace zbx
