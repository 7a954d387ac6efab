// The engine's view of the decoder families: create, decode one entry,
// destroy. The outcome of decode is the engine's error field and the bytes
// written, with the CRC kept in EntryDecodeState.
#pragma once

#include <cstdint>

#include "decoders/bit_input.h"
#include "decoders/decoder_link.h"

namespace zbx {

// Which check found an entry damaged (28080): kept in
// EntryDecodeState::failure beside the error code, for tests and `zobrix -v`.
enum DecodeFailure : uint32_t {
    kFailureNone = 0,
    kFailureInputRanOut,      // the packed data ended before the unpacked size
    kFailureEmptySteps,       // too many steps in a row produced nothing
    kFailureCodeLengths,      // a block's code lengths make no prefix code
    kFailureDistanceSlot,     // a distance slot the window size does not have
    kFailureMultimediaBlock,  // a range-coded multimedia block did not decode
    kFailureWindowChange,     // a continued entry with another window size
};
// A short description ("the packed data ran out"), "" for kFailureNone.
const char* decodeFailureText(uint32_t failure);

// Raises 28080 for the given reason.
inline void failDamaged(EngineLink& engine, EntryDecodeState& state, DecodeFailure why) {
    engine.setError(kErrDamaged);
    state.failure = why;
}
// The one check of running out of input: true (and the reason noted) when
// the bit input has run out; the caller then raises 28080.
inline bool inputRanOut(const BitInput& bits, EntryDecodeState& state) {
    if (!bits.ranOut()) return false;
    state.failure = kFailureInputRanOut;
    return true;
}

// Steps in a row that produce nothing (a repeat of length 0, an empty
// block) before the data counts as damaged; well-formed streams have a
// handful at most.
constexpr uint32_t kMostEmptySteps = 1u << 16;

class LzDecoder;       // methods 1 to 4
class RangeLzDecoder;  // method 7
class PpmdDecoder;  // PPMd var.I
class AudioDecoder;  // lossless audio

// Each create returns null when memory is short (the engine sets 28003).
LzDecoder* createLzDecoder(const DecoderLink& link);
void decodeLz(LzDecoder* decoder, uint32_t hasFilterHeader, uint32_t continueWindow,
              uint32_t windowSize);
void destroyLzDecoder(LzDecoder* decoder);

RangeLzDecoder* createRangeLzDecoder(const DecoderLink& link);
void decodeRangeLz(RangeLzDecoder* decoder, uint32_t hasFilterHeader, uint32_t continueWindow,
                   uint32_t windowSize);
void destroyRangeLzDecoder(RangeLzDecoder* decoder);

PpmdDecoder* createPpmdDecoder(const DecoderLink& link);
void decodePpmd(PpmdDecoder* decoder, uint32_t hasFilterHeader, uint32_t continueFlag);
void destroyPpmdDecoder(PpmdDecoder* decoder);

AudioDecoder* createAudioDecoder(const DecoderLink& link);
void decodeAudio(AudioDecoder* decoder);
void destroyAudioDecoder(AudioDecoder* decoder);

}  // namespace zbx
