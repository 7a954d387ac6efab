// Choosing the decoder by the entry's method.
#include "engine/decoder_set.h"

namespace zbx {

// Hands an entry to the decoder for its method and reports only a failed creation or an unknown
// method. Decoders are made on first use and kept until release, so an entry that continues a
// solid run meets the same decoder again. Methods 1 to 4 share one; the link counts only when a
// decoder is made.
EngineError DecoderSet::decode(const FileEntry& entry, const DecoderLink& link) {
    uint32_t continueFlag = entry.headerFlags & kFlagSolidContinue;
    // Selector 0 gives 1 << 15 = 32 KiB and 3 gives 1 << 18 = 256 KiB.
    uint32_t windowSize = 1u << (((entry.headerFlags >> 8) & 15) + 15);
    switch (entry.method) {
        case 1:
        case 2:
        case 3:
        case 4:
            if (!lz_ && !(lz_ = createLzDecoder(link))) return kErrNoMemory;
            decodeLz(lz_, entry.hasFilterHeader, continueFlag, windowSize);
            return 0;
        case 5:
            if (!audio_ && !(audio_ = createAudioDecoder(link))) return kErrNoMemory;
            decodeAudio(audio_);
            return 0;
        case 6:
            if (!ppmd_ && !(ppmd_ = createPpmdDecoder(link))) return kErrNoMemory;
            decodePpmd(ppmd_, entry.hasFilterHeader, continueFlag);
            return 0;
        case 7:
            if (!rangeLz_ && !(rangeLz_ = createRangeLzDecoder(link))) return kErrNoMemory;
            decodeRangeLz(rangeLz_, entry.hasFilterHeader, continueFlag, windowSize);
            return 0;
        default:
            return kErrUnknownMethod;
    }
}

void DecoderSet::release() {
    if (lz_) destroyLzDecoder(lz_);
    if (rangeLz_) destroyRangeLzDecoder(rangeLz_);
    if (ppmd_) destroyPpmdDecoder(ppmd_);
    if (audio_) destroyAudioDecoder(audio_);
    // Cleared so that a second release, as from the destructor, destroys nothing twice.
    lz_ = nullptr;
    rangeLz_ = nullptr;
    ppmd_ = nullptr;
    audio_ = nullptr;
}

}  // namespace zbx
