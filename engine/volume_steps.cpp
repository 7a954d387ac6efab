// Going from volume to volume: the next volume's name (asking the host when
// it is not there), entering a volume of the pass with its totals event, and
// the next part of an entry split over volumes.
#include <cstdlib>
#include <cstring>

#include "engine/archive_engine.h"
#include "files/path_helpers.h"

namespace zbx {

int ArchiveEngine::nextVolume(int ask) {
    if (error_) return 0;
    char name[kPathSize];
    uint32_t k = volumes_.stepToNext(name, sizeof name);
    if (fileExists(volumes_.path())) return 1;
    if (!ask) return 0;
    NewVolumeCallback callback = callbacks_.newVolume();
    if (!callback) {
        error_ = kErrVolumeMissing;
        return 0;
    }
    // The host answers with the folder to look in, written over the path it is shown.
    char path[kPathSize];
    strCopy(path, sizeof path, volumes_.path());
    for (;;) {
        if (callback(callbacks_.slot[kSlotNewVolume].user, path, 0, k + 1, k + 1) != 1) {
            error_ = kErrCancelled;
            return 0;
        }
        path[kPathSize - 1] = 0;
        pathAddBackslash(path, kPathSize);
        strAppend(path, kPathSize, name);
        volumes_.setPath(path);
        if (fileExists(path)) return 1;
    }
}

int ArchiveEngine::enterVolume() {
    if (!volumes_.openCurrent()) {
        error_ = kErrOpenFailed;
        return 0;
    }
    if (!pass_.testOnly()) rememberVolume(volumes_.path());
    uint64_t start = 0;
    uint32_t mainLength = 0;
    if (!findArchiveStart(volumes_.file(), &start, &mainLength)) {
        // A main comment that could not be read has said why.
        if (!error_) error_ = kErrNoArchive;
        return 0;
    }
    layout_.moveTo(start + mainLength);
    reportVolumeTotals();
    layout_.moveTo(start + mainLength);
    return 1;
}

void ArchiveEngine::reportVolumeTotals() {
    EventCallback callback = callbacks_.event();
    if (!callback || error_) return;
    uint32_t savedAccept = layout_.acceptsContinued();
    layout_.setAcceptsContinued(1);
    char name[kPathSize];
    FileEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.name = name;
    uint64_t total = 0;
    while (readBlock(&entry)) {
        if (!entry.valid) continue;
        if (!pass_.countOnce(entry.name)) continue;
        if (isSelected(&entry, pass_.masks(), pass_.excludes())) total += entry.unpackedSize;
    }
    std::free(entry.comment);
    // Counting must not change the pass: a damaged block is met again, in its
    // place, by the loop itself. A declined question or no memory stays.
    if (error_ != kErrCancelled && error_ != kErrNoMemory) error_ = 0;
    layout_.setAcceptsContinued(savedAccept);
    uint32_t multi = volumes_.multiVolume();
    uint32_t code;
    if (pass_.operation() == kOperationTest)
        code = multi ? kEventTestTotalMultiVolume : kEventTestTotal;
    else
        code = multi ? kEventExtractTotalMultiVolume : kEventExtractTotal;
    callback(callbacks_.slot[kSlotEvent].user, uint32_t(total), uint32_t(total >> 32), code);
}

int ArchiveEngine::openNextPart(uint32_t* continues) {
    if (!nextVolume(1)) return 0;
    volumes_.closeFile();
    if (!enterVolume()) return 0;
    layout_.setAcceptsContinued(1);
    char name[kPathSize];
    FileEntry part;
    std::memset(&part, 0, sizeof part);
    part.name = name;
    int found = 0;
    while (readBlock(&part)) {
        if (part.type == 'D' || part.type == 'V') {
            found = 1;
            break;
        }
    }
    std::free(part.comment);
    if (!found || part.type != 'D' || !(part.headerFlags & kFlagContinuedFromPrevious)) {
        // The volume does not go on with the entry: its data is cut off.
        if (!error_) error_ = kErrCrc;
        return 0;
    }
    *continues = (part.headerFlags & kFlagContinuesInNext) ? 1 : 0;
    pass_.nextPart(part.packedSize, part.crc);
    if (fileSeek(volumes_.file(), int64_t(part.headerOffset + part.headerLength), kSeekBegin) < 0) {
        error_ = kErrOpenFailed;
        return 0;
    }
    return 1;
}

}  // namespace zbx
