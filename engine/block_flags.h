// Header flags of the archive's blocks.
#pragma once

#include <cstdint>

namespace zbx {

// Bit masks for a block header's 16-bit flags word. Low bits have two meanings, so the block type
// must be known first: 0x04 is kMainSolid or kFlagSolidContinue.
enum : uint32_t {
    kMainEncryptedHeaders = 0x02,
    kMainSolid = 0x04,
    kMainMultiVolume = 0x08,
    kMainLastVolume = 0x10,
    kMainComment = 0x20,
    kMainCarried = 0x40,
    kMainEncryptionKind4 = 0x80,
    kFlagEncryptedKind1 = 0x02,
    kFlagSolidContinue = 0x04,
    kFlagContinuedFromPrevious = 0x08,
    kFlagContinuesInNext = 0x10,
    kFlagComment = 0x20,
    kFlagOemName = 0x40,
    kFlagLargeSizes = 0x80,
    kFlagEncryptedKind2 = 0x1000,
    kFlagSigned = 0x2000,
    kFlagCommentUtf16 = 0x4000,
    kFlagSubBlocks = 0x8000,
};

}  // namespace zbx
