// Reading an entry's packed bytes across volumes.
#include "engine/archive_input.h"

#include <cstdlib>
#include <cstring>

#include "engine/archive_engine.h"
#include "files/path_helpers.h"
#include "files/volume_extension.h"

namespace zbx {

int32_t ArchiveInput::read(uint8_t* buffer, uint32_t n) {
    ArchiveEngine& e = *engine_;
    EntryDecodeState& state = e.decodeState_;
    uint32_t total = 0;
    while (n > 0) {
        if (state.packedLeft == 0) {
            // The part is used up: go on in the next volume when the entry
            // continues there, even when the part ended on a buffer boundary.
            if (!e.entryContinues_) break;
            if (!switchVolumeInEntry()) return -1;
            continue;
        }
        uint32_t c = n;
        if (uint64_t(c) > state.packedLeft) c = uint32_t(state.packedLeft);
        int32_t got = fileRead(e.archiveFile_, buffer + total, c);
        if (got <= 0) {
            // The file ends inside the part's data: nothing more will come,
            // not from the next volume either (its part would not join on).
            // The decoders' end-of-input checks see it; the entry is damaged.
            state.packedLeft = 0;
            e.entryContinues_ = 0;
            e.partCutShort_ = 1;
            break;
        }
        state.packedLeft -= uint32_t(got);
        n -= uint32_t(got);
        total += uint32_t(got);
        if (state.packedLeft != 0 && uint32_t(got) < c) break;
    }
    if (e.encryptionKind_ != 0 && total > 0) decrypt(buffer, total);
    return int32_t(total);
}

int ArchiveInput::nextVolume(int ask) {
    return engine_->nextVolume(ask);
}

int ArchiveInput::switchVolumeInEntry() {
    ArchiveEngine& e = *engine_;
    if (!nextVolume(1)) return 0;
    if (e.archiveFile_ != kInvalidFile) fileClose(e.archiveFile_);
    e.archiveFile_ = fileOpen(e.archivePath_, "rb");
    if (e.archiveFile_ == kInvalidFile) {
        e.error_ = kErrOpenFailed;
        return 0;
    }
    if (!e.testOnly_) e.rememberVolume(e.archivePath_);
    uint64_t start = 0;
    uint32_t mainLength = 0;
    if (!e.findArchiveStart(e.archiveFile_, &start, &mainLength)) {
        // A main comment that could not be read has said why.
        if (!e.error_) e.error_ = kErrNoArchive;
        return 0;
    }
    e.firstEntry_ = e.nextBlock_ = start + mainLength;
    reportVolumeTotals();
    e.firstEntry_ = e.nextBlock_ = start + mainLength;
    e.acceptContinued_ = 1;
    char name[kPathSize];
    FileEntry part;
    std::memset(&part, 0, sizeof part);
    part.name = name;
    int found = 0;
    while (e.readBlock(&part)) {
        if (part.type == 'D' || part.type == 'V') {
            found = 1;
            break;
        }
    }
    std::free(part.comment);
    if (!found || part.type != 'D' || !(part.headerFlags & kFlagContinuedFromPrevious)) {
        // The volume does not go on with the entry: its data is cut off.
        if (!e.error_) e.error_ = kErrCrc;
        return 0;
    }
    e.entryContinues_ = (part.headerFlags & kFlagContinuesInNext) ? 1 : 0;
    e.decodeState_.packedLeft = part.packedSize;
    e.expectedCrc_ = part.crc;
    if (fileSeek(e.archiveFile_, int64_t(part.headerOffset + part.headerLength), kSeekBegin) < 0) {
        e.error_ = kErrOpenFailed;
        return 0;
    }
    return 1;
}

void ArchiveInput::reportVolumeTotals() {
    ArchiveEngine& e = *engine_;
    EventCallback callback = e.callbacks_.event();
    if (!callback || e.error_) return;
    uint32_t savedAccept = e.acceptContinued_;
    e.acceptContinued_ = 1;
    char name[kPathSize];
    FileEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.name = name;
    uint64_t total = 0;
    while (e.readBlock(&entry)) {
        if (!entry.valid) continue;
        if (std::strcmp(entry.name, e.previousName_) == 0) continue;
        strCopy(e.previousName_, sizeof e.previousName_, entry.name);
        if (e.isSelected(&entry, e.passMasks_, e.passExcludes_)) total += entry.unpackedSize;
    }
    std::free(entry.comment);
    // Counting must not change the pass: a damaged block is met again, in its
    // place, by the loop itself. A declined question or no memory stays.
    if (e.error_ != kErrCancelled && e.error_ != kErrNoMemory) e.error_ = 0;
    e.acceptContinued_ = savedAccept;
    uint32_t code;
    if (e.operation_ == kOperationTest)
        code = e.multiVolume_ ? kEventTestTotalMultiVolume : kEventTestTotal;
    else
        code = e.multiVolume_ ? kEventExtractTotalMultiVolume : kEventExtractTotal;
    callback(e.callbacks_.slot[kSlotEvent].user, uint32_t(total), uint32_t(total >> 32), code);
}

int ArchiveEngine::nextVolume(int ask) {
    ArchiveEngine& e = *this;
    if (e.error_) return 0;
    char name[kPathSize], folder[kPathSize], extension[16];
    pathCopyFileName(e.archivePath_, name, sizeof name);
    pathCopyFolder(e.archivePath_, folder, sizeof folder);
    ++e.volumeCounter_;
    uint32_t k = e.volumeCounter_;
    volumeExtension(k, extension, sizeof extension);
    pathReplaceExtension(name, extension);
    strCopy(e.archivePath_, sizeof e.archivePath_, folder);
    strAppend(e.archivePath_, sizeof e.archivePath_, name);
    if (fileExists(e.archivePath_)) return 1;
    if (!ask) return 0;
    NewVolumeCallback callback = e.callbacks_.newVolume();
    if (!callback) {
        e.error_ = kErrVolumeMissing;
        return 0;
    }
    for (;;) {
        if (callback(e.callbacks_.slot[kSlotNewVolume].user, e.archivePath_, 0, k + 1, k + 1) !=
            1) {
            e.error_ = kErrCancelled;
            return 0;
        }
        e.archivePath_[kPathSize - 1] = 0;
        pathAddBackslash(e.archivePath_, sizeof e.archivePath_);
        strAppend(e.archivePath_, sizeof e.archivePath_, name);
        if (fileExists(e.archivePath_)) return 1;
    }
}

}  // namespace zbx
