// Choosing the decoder by the entry's method.
#include "engine/decoder_set.h"

namespace zbx {

EngineError DecoderSet::decode(const FileEntry& entry, const DecoderLink& link) {
    uint32_t continueFlag = entry.headerFlags & kFlagSolidContinue;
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
            if (!method5_ && !(method5_ = createMethod5Decoder(link))) return kErrNoMemory;
            decodeMethod5(method5_);
            return 0;
        case 6:
            if (!method6_ && !(method6_ = createMethod6Decoder(link))) return kErrNoMemory;
            decodeMethod6(method6_, entry.hasFilterHeader, continueFlag);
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
    if (method6_) destroyMethod6Decoder(method6_);
    if (method5_) destroyMethod5Decoder(method5_);
    lz_ = nullptr;
    rangeLz_ = nullptr;
    method6_ = nullptr;
    method5_ = nullptr;
}

}  // namespace zbx
