// The loop behind extract and test: every entry of every volume is selected,
// asked about, decoded or copied, checked and given its times and attributes.
#include <cstdlib>
#include <cstring>

#include "decoders/crc32.h"
#include "decoders/decoder_api.h"
#include "engine/archive_engine.h"
#include "engine/archive_input.h"
#include "files/path_helpers.h"
#include "platform/platform.h"
#include "platform/platform_local_time.h"

namespace zbx {
namespace {

constexpr uint32_t kAttrLink = 0x400;  // reported for symbolic links and reparse points

uint32_t attributesNoFollow(const char* path) {
    uint32_t attributes = kInvalidAttributes;
    platformGetAttributes(path, &attributes);
    return attributes;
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
    if (!storedBuffer_) {
        storedBuffer_ = static_cast<uint8_t*>(std::malloc(kStoredBufferSize));
        if (!storedBuffer_) {
            error_ = kErrNoMemory;
            return;
        }
    }
    uint64_t left = decodeState_.unpackedSize;
    for (;;) {
        if (decodeState_.packedLeft == 0 && !entryContinues_) break;
        int32_t got = input_->read(storedBuffer_, kStoredBufferSize);
        if (got <= 0) break;
        uint32_t n = uint32_t(got);
        if (uint64_t(n) > left) n = uint32_t(left);  // padding of encrypted data
        decodeState_.progressTotal += n;
        decodeState_.progressDelta = int32_t(n);
        reportProgress();
        left -= n;
        decodeState_.crc = crc32Update(decodeState_.crc, storedBuffer_, n);
        if (!noWrite_ && n) {
            // A whole chunk of zeros with more data after it is passed over:
            // the file gets a hole that reads as zeros (sparse input stays sparse).
            if (n == kStoredBufferSize && left > 0 && isAllZero(storedBuffer_, n)) {
                if (fileSeek(outputFile_, n, kSeekCurrent) < 0) error_ = kErrWriteFailed;
            } else {
                int32_t written = fileWrite(outputFile_, storedBuffer_, n);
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
    std::memset(&decodeState_, 0, sizeof decodeState_);
    decodeState_.packedLeft = entry->packedSize;
    decodeState_.unpackedSize = entry->unpackedSize;
    decodeState_.writeLeft = int64_t(entry->unpackedSize);
    decodeState_.crc = 0xFFFFFFFFu;
    decodeState_.x86FileSize = int32_t(uint32_t(entry->unpackedSize));
    expectedCrc_ = entry->crc;
    partCutShort_ = 0;

    DecoderLink link = {link_, &decodeState_, &input_->bits()};
    uint32_t continueFlag = entry->headerFlags & kFlagSolidContinue;
    uint32_t windowSize = 1u << (((entry->headerFlags >> 8) & 15) + 15);
    switch (entry->method) {
        case 0:
            copyStored();
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            if (!lzDecoder_ && !(lzDecoder_ = createLzDecoder(link))) {
                error_ = kErrNoMemory;
                return;
            }
            decodeLz(lzDecoder_, entry->hasFilterHeader, continueFlag, windowSize);
            break;
        case 5:
            if (!method5Decoder_ && !(method5Decoder_ = createMethod5Decoder(link))) {
                error_ = kErrNoMemory;
                return;
            }
            decodeMethod5(method5Decoder_);
            break;
        case 6:
            if (!method6Decoder_ && !(method6Decoder_ = createMethod6Decoder(link))) {
                error_ = kErrNoMemory;
                return;
            }
            decodeMethod6(method6Decoder_, entry->hasFilterHeader, continueFlag);
            break;
        case 7:
            if (!rangeLzDecoder_ && !(rangeLzDecoder_ = createRangeLzDecoder(link))) {
                error_ = kErrNoMemory;
                return;
            }
            decodeRangeLz(rangeLzDecoder_, entry->hasFilterHeader, continueFlag, windowSize);
            break;
        default:
            error_ = kErrUnknownMethod;
            break;
    }
    // A decoder may have all its output before the last part is read: the
    // rest is read too, so the CRC is checked against the last part's.
    if (!error_ && entryContinues_) drainSplitEntry();
    if (partCutShort_) {
        // The file ends before the declared packed size: damaged, whatever
        // the CRC says (and not a wrong password either).
        if (error_ != kErrCancelled && error_ != kErrNoMemory && error_ != kErrWriteFailed)
            error_ = kErrCrc;
        return;
    }
    if (entryContinues_) return;  // only after an error
    if (decodeState_.crc != expectedCrc_ && error_ != kErrCancelled && error_ != kErrNoMemory &&
        error_ != kErrWriteFailed)
        error_ = entry->encryption ? kErrWrongPassword : kErrCrc;
}

void ArchiveEngine::drainSplitEntry() {
    uint8_t rest[4096];
    while (!error_ && (decodeState_.packedLeft > 0 || entryContinues_)) {
        if (input_->read(rest, sizeof rest) <= 0) break;
    }
    if (!error_ && entryContinues_ && !partCutShort_) error_ = kErrCrc;
}

void ArchiveEngine::finishPass() {
    std::free(volumeIds_);
    volumeIds_ = nullptr;
    volumeIdCount_ = volumeIdCapacity_ = 0;
    if (lzDecoder_) destroyLzDecoder(lzDecoder_);
    if (rangeLzDecoder_) destroyRangeLzDecoder(rangeLzDecoder_);
    if (method6Decoder_) destroyMethod6Decoder(method6Decoder_);
    if (method5Decoder_) destroyMethod5Decoder(method5Decoder_);
    lzDecoder_ = nullptr;
    rangeLzDecoder_ = nullptr;
    method6Decoder_ = nullptr;
    method5Decoder_ = nullptr;
    delete input_;
    input_ = nullptr;
}

namespace {

// Where an entry's first part lies, so that a retry starts there.
struct FirstPart {
    char volume[kPathSize];
    uint32_t volumeCounter;
    FileEntry entry;
    char name[kPathSize];
};

int entryDone(const HostCallbacks& callbacks, const FileEntry& entry, const char* target,
              uint32_t operation, EngineError error) {
    EntryDoneCallback done = callbacks.entryDone();
    if (!done) return 1;
    return done(callbacks.slot[kSlotEntryDone].user, entry.name, target, operation,
                uint32_t(entry.unpackedSize), uint32_t(entry.unpackedSize >> 32),
                uint32_t(entry.packedSize), uint32_t(entry.packedSize >> 32), error);
}

}  // namespace

void ArchiveEngine::extractLoop(EntryList* masks, EntryList* excludes) {
    passMasks_ = masks;
    passExcludes_ = excludes;
    discardOutput();
    if (archiveFile_ != kInvalidFile) fileClose(archiveFile_);
    archiveFile_ = kInvalidFile;
    previousName_[0] = 0;
    int retry = 0;
    volumeCounter_ = 0;
    lastVolume_ = 0;
    entryContinues_ = 0;
    char firstVolume[kPathSize];
    strCopy(firstVolume, sizeof firstVolume, archivePath_);
    char nameBuffer[kPathSize];
    FileEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.name = nameBuffer;
    nameBuffer[0] = 0;
    char target[kPathSize];
    FirstPart* first = static_cast<FirstPart*>(std::calloc(1, sizeof(FirstPart)));
    if (!first) error_ = kErrNoMemory;
    if (!testOnly_) rememberVolumeChain(firstVolume);

    while (!error_) {  // one volume per round
        archiveFile_ = fileOpen(archivePath_, "rb");
        if (archiveFile_ == kInvalidFile) {
            error_ = kErrOpenFailed;
            break;
        }
        if (!testOnly_) rememberVolume(archivePath_);
        uint64_t start = 0;
        uint32_t mainLength = 0;
        if (!findArchiveStart(archiveFile_, &start, &mainLength)) {
            // A main comment that could not be read has said why.
            if (!error_) error_ = kErrNoArchive;
            break;
        }
        firstEntry_ = nextBlock_ = start + mainLength;
        input_->reportVolumeTotals();
        firstEntry_ = nextBlock_ = start + mainLength;

        while (!error_) {  // one entry per round
            std::free(entry.comment);
            std::memset(&entry, 0, sizeof entry);
            entry.name = nameBuffer;
            if (!readBlock(&entry)) break;
            if (!entry.valid) continue;
            // A further part of an entry: its data was read through the volume
            // switch, or the entry was passed over. No entry is in work here.
            if (entry.headerFlags & kFlagContinuedFromPrevious) continue;
            int selected = isSelected(&entry, masks, excludes);
            if (!selected && !solid_) continue;
            int whole = targetPath(entry.name, target, sizeof target);
            int usable = entryTargetUsable(entry, target, targetFolder_, whole);
            if (!testOnly_ && targetIsArchive(target)) {
                error_ = kErrTargetIsArchive;
                break;
            }
            EntryCallback entryCallback = callbacks_.entry();
            if (entryCallback) {
                char shown[kPathSize + 1];
                shown[0] = '\\';
                strCopy(shown + 1, sizeof shown - 1, entry.name);
                if (entryCallback(callbacks_.slot[kSlotEntry].user, shown, target) != 1) {
                    error_ = kErrCancelled;
                    break;
                }
            }
            strCopy(first->volume, sizeof first->volume, archivePath_);
            first->volumeCounter = volumeCounter_;
            first->entry = entry;
            first->entry.comment = nullptr;
            strCopy(first->name, sizeof first->name, entry.name);
            first->entry.name = first->name;

            for (;;) {  // the retry point
                if (fileSeek(archiveFile_, int64_t(entry.headerOffset + entry.headerLength),
                             kSeekBegin) < 0) {
                    error_ = kErrOpenFailed;
                    break;
                }
                noWrite_ = (!selected || testOnly_) ? 1 : 0;
                if (!noWrite_ && extractOptions_.overwriteMode != 1 &&
                    extractOptions_.overwriteMode != 2) {
                    int answer = askOverwrite(&entry, target);
                    if (answer == 1) noWrite_ = 1;
                    if (answer == 2) {
                        error_ = kErrCancelled;
                        break;
                    }
                }
                if (entry.type == 'V') {
                    if (noWrite_) break;
                    // A folder that was there already keeps its attributes.
                    int existed = folderExists(target);
                    if (!usable || !prepareFolders(target, 1) || !folderCreateChain(target)) {
                        error_ = kErrOpenFailed;
                    } else if (!existed) {
                        fileSetAttributes(target, entry.attributes & ~kAttrFolder);
                    }
                    if (entryDone(callbacks_, entry, target, operation_, error_) != 1 && !error_)
                        error_ = kErrCancelled;
                    break;
                }
                if (!noWrite_ && !entryContinues_ && (!usable || !openOutput(target))) {
                    error_ = kErrOpenFailed;
                    break;
                }
                encryptionKind_ = entry.encryption;
                if (encryptionKind_) {
                    input_->setKey(&entry, retry);
                    retry = 0;
                }
                if (error_) {
                    discardOutput();
                    break;
                }
                entryContinues_ = (entry.headerFlags & kFlagContinuesInNext) ? 1 : 0;
                decodeEntry(&entry);
                if (error_) {
                    // A kept broken file goes under its name as far as it was written.
                    if (!noWrite_ && extractOptions_.keepBrokenFiles)
                        commitOutput(target);
                    else
                        discardOutput();
                    if (error_ == kErrWrongPassword) {
                        // Again from the entry's first part, in its own volume.
                        if (compareNoCase(archivePath_, first->volume) != 0) {
                            fileClose(archiveFile_);
                            strCopy(archivePath_, sizeof archivePath_, first->volume);
                            volumeCounter_ = first->volumeCounter;
                            error_ = 0;
                            archiveFile_ = fileOpen(archivePath_, "rb");
                            uint64_t s = 0;
                            uint32_t m = 0;
                            if (archiveFile_ == kInvalidFile) {
                                error_ = kErrOpenFailed;
                                break;
                            }
                            if (!findArchiveStart(archiveFile_, &s, &m)) {
                                // A main comment that could not be read has said why.
                                if (!error_) error_ = kErrNoArchive;
                                break;
                            }
                        }
                        entry = first->entry;
                        strCopy(nameBuffer, sizeof nameBuffer, first->name);
                        entry.name = nameBuffer;
                        nextBlock_ = entry.headerOffset;
                        // Position after the entry as readBlock left it.
                        nextBlock_ += entry.headerLength + entry.packedSize;
                        entryContinues_ = 0;
                        error_ = 0;
                        retry = 1;
                        continue;
                    }
                }
                if (entryDone(callbacks_, entry, target, operation_, error_) != 1 && !error_)
                    error_ = kErrCancelled;
                if (extractOptions_.keepBrokenFiles && error_ != kErrCancelled &&
                    error_ != kErrNoMemory && error_ != kErrWriteFailed)
                    error_ = 0;
                if (error_ || noWrite_ || entryContinues_) break;
                if (outputFile_ != kInvalidFile) {
                    if (extractOptions_.restoreAllTimes && entry.hasTimeRecord) {
                        uint64_t c = platformLocalToUtcFileTime(entry.creationTime);
                        uint64_t a = platformLocalToUtcFileTime(entry.accessTime);
                        uint64_t w = platformLocalToUtcFileTime(entry.writeTime);
                        fileSetTimes(outputFile_, &c, &a, &w);
                    } else {
                        fileSetDosTime(outputFile_, uint16_t(entry.time >> 16),
                                       uint16_t(entry.time));
                    }
                }
                // A write error the system reports only at the close
                // (NFS, quotas) means the file is not complete.
                if (!closeOutput()) {
                    error_ = kErrWriteFailed;
                    break;
                }
                // The attributes go on the file this run made, before it takes
                // the target's place (a kept broken file is in place already).
                const char* made = outputTemp_[0] ? outputTemp_ : target;
                uint32_t mode = extractOptions_.attributeMode;
                if (mode == 0)
                    fileSetAttributes(made, entry.attributes);
                else if (mode == 1)
                    fileSetAttributes(made, entry.attributes & ~kAttrArchive);
                else if (mode == 2)
                    fileSetAttributes(made, entry.attributes | kAttrArchive);
                if (!commitOutput(target)) error_ = kErrOpenFailed;
                break;
            }
        }
        if (error_) break;
        if (multiVolume_ && !lastVolume_) {
            acceptContinued_ = 1;
            fileClose(archiveFile_);
            archiveFile_ = kInvalidFile;
            if (nextVolume(1)) continue;
        }
        break;
    }
    // An entry still in work never became complete: the volume that should
    // go on with it is not there, so the data is cut off.
    if (!error_ && (entryContinues_ || outputTemp_[0])) error_ = kErrCrc;
    std::free(entry.comment);
    std::free(first);
    discardOutput();
    if (archiveFile_ != kInvalidFile) fileClose(archiveFile_);
    archiveFile_ = kInvalidFile;
}

}  // namespace zbx
