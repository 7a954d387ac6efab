// The loop behind extract and test: every entry of every volume is selected,
// asked about, decoded or copied, checked and given its times and attributes.
#include <cstdlib>
#include <cstring>

#include "engine/archive_engine.h"
#include "engine/archive_input.h"
#include "files/path_helpers.h"
#include "platform/platform.h"
#include "platform/platform_local_time.h"

namespace zbx {

int ArchiveEngine::startPass(uint32_t operation) {
    volumes_.forgetIdentities();
    if (pass_.start(operation, *this)) return 1;
    error_ = kErrNoMemory;
    return 0;
}

void ArchiveEngine::finishPass() {
    volumes_.forgetIdentities();
    pass_.finish();
}

void ArchiveEngine::rememberVolume(const char* path) {
    if (!volumes_.remember(path)) error_ = kErrNoMemory;
}

void ArchiveEngine::rememberVolumeChain(const char* firstVolume) {
    if (!volumes_.rememberChain(firstVolume)) error_ = kErrNoMemory;
}

// Where an entry's first part lies, so that a retry starts there.
struct FirstPart {
    char volume[kPathSize];
    uint32_t volumeNumber;
    FileEntry entry;
    char name[kPathSize];
};

// The entry the loop is at.
struct EntryInWork {
    FileEntry entry;
    char name[kPathSize];
    char target[kPathSize];
    int selected;
    int usable;
    int retry;  // ask for the password again: the last one failed the CRC
    FirstPart first;
};

int ArchiveEngine::readNextEntry(EntryInWork& work) {
    FileEntry& entry = work.entry;
    for (;;) {
        std::free(entry.comment);
        std::memset(&entry, 0, sizeof entry);
        entry.name = work.name;
        if (!readBlock(&entry)) return 0;
        if (!entry.valid) continue;
        // A further part of an entry: its data was read through the volume
        // switch, or the entry was passed over. No entry is in work here.
        if (entry.headerFlags & kFlagContinuedFromPrevious) continue;
        work.selected = isSelected(&entry, pass_.masks(), pass_.excludes());
        if (!work.selected && !layout_.solid()) continue;
        return 1;
    }
}

int ArchiveEngine::announceEntry(EntryInWork& work) {
    const FileEntry& entry = work.entry;
    int whole = targetPath(entry.name, work.target, sizeof work.target);
    work.usable = entryTargetUsable(entry, work.target, targetFolder_, whole);
    if (!pass_.testOnly() && targetIsArchive(work.target)) {
        error_ = kErrTargetIsArchive;
        return 0;
    }
    EntryCallback entryCallback = callbacks_.entry();
    if (entryCallback) {
        char shown[kPathSize + 1];
        shown[0] = '\\';
        strCopy(shown + 1, sizeof shown - 1, entry.name);
        if (entryCallback(callbacks_.slot[kSlotEntry].user, shown, work.target) != 1) {
            error_ = kErrCancelled;
            return 0;
        }
    }
    FirstPart& first = work.first;
    strCopy(first.volume, sizeof first.volume, volumes_.path());
    first.volumeNumber = volumes_.number();
    first.entry = entry;
    first.entry.comment = nullptr;
    strCopy(first.name, sizeof first.name, entry.name);
    first.entry.name = first.name;
    return 1;
}

int ArchiveEngine::decideWrite(EntryInWork& work) {
    pass_.decideWrite(work.selected);
    if (pass_.noWrite() || extractOptions_.overwriteMode == 1 || extractOptions_.overwriteMode == 2)
        return 1;
    int answer = askOverwrite(&work.entry, work.target);
    if (answer == 1) pass_.keepExisting();
    if (answer == 2) {
        error_ = kErrCancelled;
        return 0;
    }
    return 1;
}

void ArchiveEngine::reportEntryDone(const EntryInWork& work) {
    EntryDoneCallback done = callbacks_.entryDone();
    if (!done) return;
    const FileEntry& entry = work.entry;
    int answer =
        done(callbacks_.slot[kSlotEntryDone].user, entry.name, work.target, pass_.operation(),
             uint32_t(entry.unpackedSize), uint32_t(entry.unpackedSize >> 32),
             uint32_t(entry.packedSize), uint32_t(entry.packedSize >> 32), error_);
    if (answer != 1 && !error_) error_ = kErrCancelled;
}

void ArchiveEngine::extractFolder(const EntryInWork& work) {
    if (pass_.noWrite()) return;
    const char* target = work.target;
    // A folder that was there already keeps its attributes.
    int existed = folderExists(target);
    if (!work.usable || !prepareFolders(target, 1) || !folderCreateChain(target)) {
        error_ = kErrOpenFailed;
    } else if (!existed) {
        fileSetAttributes(target, work.entry.attributes & ~kAttrFolder);
    }
    reportEntryDone(work);
}

int ArchiveEngine::rewindToFirstPart(EntryInWork& work) {
    // Again from the entry's first part, in its own volume.
    const FirstPart& first = work.first;
    if (compareNoCase(volumes_.path(), first.volume) != 0) {
        volumes_.closeFile();
        volumes_.setPath(first.volume);
        volumes_.setNumber(first.volumeNumber);
        error_ = 0;
        if (!volumes_.openCurrent()) {
            error_ = kErrOpenFailed;
            return 0;
        }
        uint64_t start = 0;
        uint32_t mainLength = 0;
        if (!findArchiveStart(volumes_.file(), &start, &mainLength)) {
            // A main comment that could not be read has said why.
            if (!error_) error_ = kErrNoArchive;
            return 0;
        }
    }
    FileEntry& entry = work.entry;
    char* comment = entry.comment;  // the entry's own, read with its header
    entry = first.entry;
    entry.comment = comment;
    strCopy(work.name, sizeof work.name, first.name);
    entry.name = work.name;
    // Position after the entry as readBlock left it.
    layout_.moveTo(entry.headerOffset + entry.headerLength + entry.packedSize);
    pass_.input().setContinues(0);
    error_ = 0;
    work.retry = 1;
    return 1;
}

void ArchiveEngine::finishFile(const EntryInWork& work) {
    const FileEntry& entry = work.entry;
    EntryOutput& output = pass_.output();
    if (output.file() != kInvalidFile) {
        if (extractOptions_.restoreAllTimes && entry.hasTimeRecord) {
            uint64_t c = platformLocalToUtcFileTime(entry.creationTime);
            uint64_t a = platformLocalToUtcFileTime(entry.accessTime);
            uint64_t w = platformLocalToUtcFileTime(entry.writeTime);
            fileSetTimes(output.file(), &c, &a, &w);
        } else {
            fileSetDosTime(output.file(), uint16_t(entry.time >> 16), uint16_t(entry.time));
        }
    }
    // A write error the system reports only at the close (NFS, quotas)
    // means the file is not complete.
    if (!output.close()) {
        error_ = kErrWriteFailed;
        output.discard();
        return;
    }
    // The attributes go on the file this run made, before it takes the
    // target's place (a kept broken file is in place already).
    const char* made = output.made(work.target);
    uint32_t mode = extractOptions_.attributeMode;
    if (mode == 0)
        fileSetAttributes(made, entry.attributes);
    else if (mode == 1)
        fileSetAttributes(made, entry.attributes & ~kAttrArchive);
    else if (mode == 2)
        fileSetAttributes(made, entry.attributes | kAttrArchive);
    if (!output.commit(work.target)) error_ = kErrOpenFailed;
}

void ArchiveEngine::extractEntry(EntryInWork& work) {
    FileEntry& entry = work.entry;
    for (;;) {  // the retry point
        if (fileSeek(volumes_.file(), int64_t(entry.headerOffset + entry.headerLength),
                     kSeekBegin) < 0) {
            error_ = kErrOpenFailed;
            return;
        }
        if (!decideWrite(work)) return;
        if (entry.type == 'V') {
            extractFolder(work);
            return;
        }
        ArchiveInput& input = pass_.input();
        if (!pass_.noWrite() && !input.continues() && (!work.usable || !openOutput(work.target))) {
            error_ = kErrOpenFailed;
            return;
        }
        pass_.useCipher(entry.encryption);
        if (entry.encryption) {
            setEntryKey(entry, work.retry);
            work.retry = 0;
        }
        if (error_) {
            pass_.output().discard();
            return;
        }
        input.setContinues((entry.headerFlags & kFlagContinuesInNext) ? 1 : 0);
        decodeEntry(&entry);
        if (error_) {
            // A kept broken file goes under its name as far as it was written.
            if (!pass_.noWrite() && extractOptions_.keepBrokenFiles)
                pass_.output().commit(work.target);
            else
                pass_.output().discard();
            if (error_ == kErrWrongPassword) {
                if (!rewindToFirstPart(work)) return;
                continue;
            }
        }
        reportEntryDone(work);
        if (extractOptions_.keepBrokenFiles && error_ != kErrCancelled && error_ != kErrNoMemory &&
            error_ != kErrWriteFailed)
            error_ = 0;
        if (error_ || pass_.noWrite() || input.continues()) return;
        finishFile(work);
        return;
    }
}

void ArchiveEngine::extractLoop(EntryList* masks, EntryList* excludes) {
    pass_.select(masks, excludes);
    pass_.output().discard();
    volumes_.closeFile();
    volumes_.setNumber(0);
    volumes_.clearLastVolume();
    layout_.setAcceptsContinued(0);
    pass_.input().setContinues(0);
    char firstVolume[kPathSize];
    strCopy(firstVolume, sizeof firstVolume, volumes_.path());
    EntryInWork* work = static_cast<EntryInWork*>(std::calloc(1, sizeof(EntryInWork)));
    if (!work) {
        error_ = kErrNoMemory;
    } else {
        work->entry.name = work->name;
        if (!pass_.testOnly()) rememberVolumeChain(firstVolume);
    }
    while (!error_) {  // one volume per round
        if (!enterVolume()) break;
        while (!error_ && readNextEntry(*work)) {  // one entry per round
            if (!announceEntry(*work)) break;
            extractEntry(*work);
        }
        if (error_) break;
        if (volumes_.multiVolume() && !volumes_.lastVolume()) {
            layout_.setAcceptsContinued(1);
            volumes_.closeFile();
            if (nextVolume(1)) continue;
        }
        break;
    }
    // An entry still in work never became complete: the volume that should
    // go on with it is not there, so the data is cut off.
    if (!error_ && (pass_.input().continues() || pass_.output().inWork())) error_ = kErrCrc;
    if (work) std::free(work->entry.comment);
    std::free(work);
    pass_.output().discard();
    volumes_.closeFile();
    // The next pass starts again from the first volume.
    volumes_.setPath(firstVolume);
    volumes_.setNumber(0);
    layout_.setAcceptsContinued(0);
}

}  // namespace zbx
