// What the block reader has learnt of the archive in work: where it starts,
// its main header's flags, the next block to read, the last block header,
// the main comment and the recovery record.
#pragma once

#include <cstdint>

namespace zbx {

struct ArchiveLayout {
    // Main header flags.
    uint32_t solid = 0;
    uint32_t headersEncrypted = 0;
    uint32_t mainCommentFollows = 0;
    uint32_t carriedFlag = 0;
    // A block that goes on with an entry of the previous volume is expected.
    uint32_t acceptContinued = 0;
    // Positions.
    uint64_t nextBlock = 0;
    uint64_t archiveStart = 0;
    uint64_t endBlock = 0;
    uint64_t firstEntry = 0;
    uint32_t mainHeaderLength = 0;
    uint32_t windowKiB = 32;
    // The last block header read (owned buffer, made by open).
    uint8_t* blockBuffer = nullptr;
    uint32_t blockSize = 0;  // bytes of the header in blockBuffer
    uint32_t blockSizeInFile = 0;
    // The main comment (owned).
    char* mainComment = nullptr;
    uint32_t mainCommentLength = 0;
    uint32_t hasRecovery = 0;
    uint64_t recoveryOffset = 0;

    // Forgets everything but the owned buffers.
    void clear() {
        uint8_t* buffer = blockBuffer;
        char* comment = mainComment;
        *this = ArchiveLayout();
        blockBuffer = buffer;
        mainComment = comment;
    }
};

}  // namespace zbx
