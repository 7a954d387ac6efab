// The loop behind extract and test: every entry of every volume is selected,
// asked about, decoded or copied, checked and given its times and attributes.
#include <cstdlib>
#include <cstring>
#include <new>

#include "decoders/crc32.h"
#include "decoders/decoder_api.h"
#include "engine/archive_engine.h"
#include "engine/archive_input.h"
#include "engine/files/path_helpers.h"
#include "platform/platform.h"
#include "platform/platform_local_time.h"

namespace zbx {
namespace {

constexpr uint32_t kAttrLink = 0x400;  // reported for symbolic links and reparse points

uint32_t attributesNoFollow(const char* path) {
    return platformGetAttributes(path);
}

bool isAllZero(const uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word) return false;
    }
    return true;
}

}  // namespace

int ArchiveEngine::prepareFolders(const char* target, int includeLast) {
    // The target folder itself is the caller's choice; below it nothing may
    // be a link (it would lead the writes elsewhere) and nothing may climb out.
    if (!pathStaysInside(target, targetFolder_)) return 0;
    size_t base = std::strlen(targetFolder_);
    char path[kPathSize];
    strCopy(path, sizeof path, target);
    size_t length = std::strlen(path);
    while (length > base && path[length - 1] == '\\') path[--length] = 0;
    for (size_t i = base; i <= length; ++i) {
        if (path[i] != '\\' && path[i] != 0) continue;
        if (path[i] == 0 && !includeLast) break;
        char saved = path[i];
        path[i] = 0;
        uint32_t attributes = attributesNoFollow(path);
        path[i] = saved;
        if (attributes == kInvalidAttributes) break;  // missing from here on
        if (attributes & kAttrLink) return 0;
        if (saved == '\\' && !(attributes & kAttrFolder)) return 0;
    }
    return 1;
}

int ArchiveEngine::askOverwrite(const FileEntry* entry, char* target) {
    OverwriteCallback callback = callbacks_.overwrite();
    uint32_t existingAttributes = attributesNoFollow(target);
    if (!callback || existingAttributes == kInvalidAttributes) return 0;
    if (extractOptions_.replaceWithoutAsking || (entry->attributes & kAttrFolder)) return 0;
    FindRecord existing;
    if (!fileFindFirst(target, &existing)) {
        std::memset(&existing, 0, sizeof existing);
        existing.attributes = existingAttributes;
        strCopy(existing.name, sizeof existing.name, pathFileName(target));
    }
    FindRecord description;
    std::memset(&description, 0, sizeof description);
    description.attributes = entry->attributes;
    uint64_t time = 0;
    platformDosTimeToFileTime(uint16_t(entry->time >> 16), uint16_t(entry->time), &time);
    description.creationTime = description.accessTime = description.writeTime = time;
    description.sizeHigh = uint32_t(entry->unpackedSize >> 32);
    description.sizeLow = uint32_t(entry->unpackedSize);
    strCopyN(description.name, sizeof description.name, entry->name, 259);
    int answer = callback(callbacks_.slot[kSlotOverwrite].user, &existing, &description);
    if (answer == 3) {
        char folder[kPathSize];
        pathCopyFolder(target, folder, sizeof folder);
        strAppend(folder, sizeof folder, pathFileName(existing.name));
        strCopy(target, kPathSize, folder);
    }
    // The existing file is not made writable: the new one takes its place
    // by rename, and its attributes may be shared with another name.
    if (answer == 0 || answer == 3) return answer;
    // Any answer but replace and cancel leaves the existing file alone.
    return answer == 2 ? 2 : 1;
}

void ArchiveEngine::copyStored() {
    EntryDecodeState& state = pass_.decodeState;
    if (!pass_.storedBuffer) {
        pass_.storedBuffer = static_cast<uint8_t*>(std::malloc(kStoredBufferSize));
        if (!pass_.storedBuffer) {
            error_ = kErrNoMemory;
            return;
        }
    }
    uint8_t* buffer = pass_.storedBuffer;
    uint64_t left = state.unpackedSize;
    for (;;) {
        if (state.packedLeft == 0 && !pass_.input->continues()) break;
        int32_t got = pass_.input->read(buffer, kStoredBufferSize);
        if (got <= 0) break;
        uint32_t n = uint32_t(got);
        if (uint64_t(n) > left) n = uint32_t(left);  // padding of encrypted data
        state.progressTotal += n;
        state.progressDelta = int32_t(n);
        reportProgress();
        left -= n;
        state.crc = crc32Update(state.crc, buffer, n);
        if (!pass_.noWrite && n) {
            // A whole chunk of zeros with more data after it is passed over:
            // the file gets a hole that reads as zeros (sparse input stays sparse).
            FileHandle out = pass_.output.file();
            if (n == kStoredBufferSize && left > 0 && isAllZero(buffer, n)) {
                if (fileSeek(out, n, kSeekCurrent) < 0) error_ = kErrWriteFailed;
            } else {
                int32_t written = fileWrite(out, buffer, n);
                if (written != int32_t(n)) error_ = kErrWriteFailed;
            }
        }
        if (error_) break;
    }
}

void ArchiveEngine::decodeEntry(FileEntry* entry) {
    if (entry->version != 20) {
        error_ = kErrVersion;
        return;
    }
    EntryDecodeState& state = pass_.decodeState;
    std::memset(&state, 0, sizeof state);
    state.packedLeft = entry->packedSize;
    state.unpackedSize = entry->unpackedSize;
    state.writeLeft = int64_t(entry->unpackedSize);
    state.crc = 0xFFFFFFFFu;
    state.x86FileSize = int32_t(uint32_t(entry->unpackedSize));
    pass_.expectedCrc = entry->crc;
    ArchiveInput& input = *pass_.input;
    input.clearCutShort();

    if (entry->method == 0) {
        copyStored();
    } else {
        DecoderLink decoderLink = {link(), &state, &input.bits()};
        EngineError failed = pass_.decoders.decode(*entry, decoderLink);
        if (failed == kErrNoMemory) {
            error_ = failed;
            return;
        }
        if (failed) error_ = failed;
    }
    // A decoder may have all its output before the last part is read: the
    // rest is read too, so the CRC is checked against the last part's.
    if (!error_ && input.continues()) drainSplitEntry();
    if (input.cutShort()) {
        // The file ends before the declared packed size: damaged, whatever
        // the CRC says (and not a wrong password either).
        if (error_ != kErrCancelled && error_ != kErrNoMemory && error_ != kErrWriteFailed)
            error_ = kErrCrc;
        return;
    }
    if (input.continues()) return;  // only after an error
    if (state.crc != pass_.expectedCrc && error_ != kErrCancelled && error_ != kErrNoMemory &&
        error_ != kErrWriteFailed)
        error_ = entry->encryption ? kErrWrongPassword : kErrCrc;
}

void ArchiveEngine::drainSplitEntry() {
    ArchiveInput& input = *pass_.input;
    uint8_t rest[4096];
    while (!error_ && (pass_.decodeState.packedLeft > 0 || input.continues())) {
        if (input.read(rest, sizeof rest) <= 0) break;
    }
    if (!error_ && input.continues() && !input.cutShort()) error_ = kErrCrc;
}

int ArchiveEngine::openOutput(const char* target) {
    pass_.output.discard();
    if (!prepareFolders(target, 0)) return 0;
    return pass_.output.open(target);
}

int ArchiveEngine::startPass() {
    finishPass();
    pass_.input = new (std::nothrow) ArchiveInput(pass_.decodeState, *this);
    if (pass_.input) return 1;
    error_ = kErrNoMemory;
    return 0;
}

void ArchiveEngine::finishPass() {
    volumes_.forgetIdentities();
    pass_.decoders.release();
    delete pass_.input;
    pass_.input = nullptr;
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
        work.selected = isSelected(&entry, pass_.masks, pass_.excludes);
        if (!work.selected && !layout_.solid) continue;
        return 1;
    }
}

int ArchiveEngine::announceEntry(EntryInWork& work) {
    const FileEntry& entry = work.entry;
    int whole = targetPath(entry.name, work.target, sizeof work.target);
    work.usable = entryTargetUsable(entry, work.target, targetFolder_, whole);
    if (!pass_.testOnly && targetIsArchive(work.target)) {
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
    pass_.noWrite = (!work.selected || pass_.testOnly) ? 1 : 0;
    if (pass_.noWrite || extractOptions_.overwriteMode == 1 || extractOptions_.overwriteMode == 2)
        return 1;
    int answer = askOverwrite(&work.entry, work.target);
    if (answer == 1) pass_.noWrite = 1;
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
        done(callbacks_.slot[kSlotEntryDone].user, entry.name, work.target, pass_.operation,
             uint32_t(entry.unpackedSize), uint32_t(entry.unpackedSize >> 32),
             uint32_t(entry.packedSize), uint32_t(entry.packedSize >> 32), error_);
    if (answer != 1 && !error_) error_ = kErrCancelled;
}

void ArchiveEngine::extractFolder(const EntryInWork& work) {
    if (pass_.noWrite) return;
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
        fileClose(volumes_.file());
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
    entry = first.entry;
    strCopy(work.name, sizeof work.name, first.name);
    entry.name = work.name;
    // Position after the entry as readBlock left it.
    layout_.nextBlock = entry.headerOffset + entry.headerLength + entry.packedSize;
    pass_.input->setContinues(0);
    error_ = 0;
    work.retry = 1;
    return 1;
}

void ArchiveEngine::finishFile(const EntryInWork& work) {
    const FileEntry& entry = work.entry;
    EntryOutput& output = pass_.output;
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
    output.close();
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
        if (!pass_.noWrite && !pass_.input->continues() &&
            (!work.usable || !openOutput(work.target))) {
            error_ = kErrOpenFailed;
            return;
        }
        encryptionKind_ = entry.encryption;
        if (encryptionKind_) {
            setEntryKey(entry, work.retry);
            work.retry = 0;
        }
        if (error_) {
            pass_.output.discard();
            return;
        }
        pass_.input->setContinues((entry.headerFlags & kFlagContinuesInNext) ? 1 : 0);
        decodeEntry(&entry);
        if (error_) {
            // A kept broken file goes under its name as far as it was written.
            if (!pass_.noWrite && extractOptions_.keepBrokenFiles)
                pass_.output.commit(work.target);
            else
                pass_.output.discard();
            if (error_ == kErrWrongPassword) {
                if (!rewindToFirstPart(work)) return;
                continue;
            }
        }
        reportEntryDone(work);
        if (extractOptions_.keepBrokenFiles && error_ != kErrCancelled && error_ != kErrNoMemory &&
            error_ != kErrWriteFailed)
            error_ = 0;
        if (error_ || pass_.noWrite || pass_.input->continues()) return;
        finishFile(work);
        return;
    }
}

void ArchiveEngine::extractLoop(EntryList* masks, EntryList* excludes) {
    pass_.masks = masks;
    pass_.excludes = excludes;
    pass_.output.discard();
    volumes_.closeFile();
    pass_.previousName[0] = 0;
    volumes_.setNumber(0);
    volumes_.clearLastVolume();
    pass_.input->setContinues(0);
    char firstVolume[kPathSize];
    strCopy(firstVolume, sizeof firstVolume, volumes_.path());
    EntryInWork* work = static_cast<EntryInWork*>(std::calloc(1, sizeof(EntryInWork)));
    if (!work) {
        error_ = kErrNoMemory;
    } else {
        work->entry.name = work->name;
        if (!pass_.testOnly) rememberVolumeChain(firstVolume);
    }
    while (!error_) {  // one volume per round
        if (!enterVolume()) break;
        while (!error_ && readNextEntry(*work)) {  // one entry per round
            if (!announceEntry(*work)) break;
            extractEntry(*work);
        }
        if (error_) break;
        if (volumes_.multiVolume() && !volumes_.lastVolume()) {
            layout_.acceptContinued = 1;
            volumes_.closeFile();
            if (nextVolume(1)) continue;
        }
        break;
    }
    // An entry still in work never became complete: the volume that should
    // go on with it is not there, so the data is cut off.
    if (!error_ && (pass_.input->continues() || pass_.output.inWork())) error_ = kErrCrc;
    if (work) std::free(work->entry.comment);
    std::free(work);
    pass_.output.discard();
    volumes_.closeFile();
}

}  // namespace zbx
