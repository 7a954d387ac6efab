// What the block reader has learnt of the archive in work: its main header's
// flags, where the entries of the volume start, the next block to read, the
// last block header, the main comment and the recovery record.
#pragma once

#include <cstdint>

namespace zbx {

// Room for the largest block header (its size field has 16 bits).
constexpr uint32_t kBlockBufferSize = 65536;

class ArchiveLayout {
  public:
    ArchiveLayout() = default;
    ArchiveLayout(const ArchiveLayout&) = delete;
    ArchiveLayout& operator=(const ArchiveLayout&) = delete;
    ~ArchiveLayout() { release(); }

    // 1 with the header buffer there (made once, kept until release).
    int makeHeaderBuffer();
    // Frees the header buffer and the main comment; forgets everything.
    void release();
    // Forgets what was read; the header buffer and the main comment stay.
    void forget();

    // The main header of the volume last found.
    void takeMainFlags(uint32_t flags);
    uint32_t solid() const { return solid_; }
    uint32_t headersEncrypted() const { return headersEncrypted_; }
    uint32_t mainCommentFollows() const { return mainCommentFollows_; }

    // Reading starts at `position`, the first block after the main header;
    // the first entry is looked for from there.
    void startAt(uint64_t position) { firstEntry_ = nextBlock_ = position; }
    // The archive's first entry header: its place and, from its flags, the
    // window of the archive.
    void foundFirstEntry(uint64_t offset, uint32_t headerFlags);
    void rewindToFirstEntry() { nextBlock_ = firstEntry_; }
    uint64_t firstEntry() const { return firstEntry_; }
    uint32_t windowKiB() const { return windowKiB_; }
    uint64_t nextBlock() const { return nextBlock_; }
    void moveTo(uint64_t position) { nextBlock_ = position; }
    void passBlock(uint64_t distance) { nextBlock_ += distance; }

    // Beyond the first volume an entry may go on from the previous one.
    uint32_t acceptsContinued() const { return acceptContinued_; }
    void setAcceptsContinued(uint32_t accept) { acceptContinued_ = accept; }

    // The block header last read: its bytes (null before makeHeaderBuffer),
    // its size and the bytes it took in the file.
    uint8_t* headerBuffer() { return header_; }
    const uint8_t* header() const { return header_; }
    uint32_t headerSize() const { return headerSize_; }
    uint32_t headerSizeInFile() const { return headerSizeInFile_; }
    void headerRead(uint32_t size, uint32_t sizeInFile) {
        headerSize_ = size;
        headerSizeInFile_ = sizeInFile;
    }

    // Owned from here on; the comment before is freed.
    void takeMainComment(char* text, uint32_t length);
    const char* mainComment() const { return mainComment_; }
    uint32_t mainCommentLength() const { return mainCommentLength_; }

    void foundRecovery(uint32_t figure) {
        hasRecovery_ = 1;
        recoveryFigure_ = figure;
    }
    uint32_t hasRecovery() const { return hasRecovery_; }
    uint32_t recoveryFigure() const { return recoveryFigure_; }

  private:
    uint32_t solid_ = 0;
    uint32_t headersEncrypted_ = 0;
    uint32_t mainCommentFollows_ = 0;
    uint32_t acceptContinued_ = 0;
    uint64_t nextBlock_ = 0;
    uint64_t firstEntry_ = 0;
    uint32_t windowKiB_ = 32;
    uint8_t* header_ = nullptr;
    uint32_t headerSize_ = 0;
    uint32_t headerSizeInFile_ = 0;
    char* mainComment_ = nullptr;
    uint32_t mainCommentLength_ = 0;
    uint32_t hasRecovery_ = 0;
    uint32_t recoveryFigure_ = 0;
};

}  // namespace zbx
