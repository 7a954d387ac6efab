// The layout's owned buffers and the values read from main and entry headers.
#include "engine/archive_layout.h"

#include <cstdlib>

#include "engine/block_flags.h"

namespace zbx {

// Holds what the block reader learns of an archive, together with two malloc buffers that the
// layout owns. makeHeaderBuffer has to succeed before a header is read, and later calls reuse the
// buffer. forget resets the values and keeps both buffers, while release frees them first and then
// calls forget.
int ArchiveLayout::makeHeaderBuffer() {
    if (!header_) header_ = static_cast<uint8_t*>(std::malloc(kBlockBufferSize));
    return header_ != nullptr;
}

void ArchiveLayout::release() {
    std::free(header_);
    std::free(mainComment_);
    header_ = nullptr;
    mainComment_ = nullptr;
    mainCommentLength_ = 0;
    forget();
}

void ArchiveLayout::forget() {
    solid_ = headersEncrypted_ = mainCommentFollows_ = acceptContinued_ = 0;
    nextBlock_ = firstEntry_ = 0;
    windowKiB_ = 32;
    headerSize_ = headerSizeInFile_ = 0;
    hasRecovery_ = recoveryFigure_ = 0;
}

void ArchiveLayout::takeMainFlags(uint32_t flags) {
    headersEncrypted_ = (flags & kMainEncryptedHeaders) ? 1 : 0;
    solid_ = (flags & kMainSolid) ? 1 : 0;
    mainCommentFollows_ = (flags & kMainComment) ? 1 : 0;
}

void ArchiveLayout::foundFirstEntry(uint64_t offset, uint32_t headerFlags) {
    firstEntry_ = offset;
    uint32_t selector = (headerFlags >> 8) & 15;
    // Selector 3 gives 32 << 3 = 256 KiB and 10 gives 32 MiB; 11 to 15 fall back to 32.
    windowKiB_ = selector <= 10 ? 32u << selector : 32u;
}

void ArchiveLayout::takeMainComment(char* text, uint32_t length) {
    if (text != mainComment_) std::free(mainComment_);
    mainComment_ = text;
    mainCommentLength_ = length;
}

}  // namespace zbx
