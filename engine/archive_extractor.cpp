// The extracting level of the engine: open, options, list, extract, test.
#include <cstdlib>
#include <cstring>

#include "engine/archive_engine.h"
#include "files/path_helpers.h"

namespace zbx {

ArchiveReader::~ArchiveReader() = default;

ArchiveExtractor::ArchiveExtractor() = default;

// The pass is finished before its resources are released. verifier_ is freed here because the base
// close(), which runs next, does not free it.
ArchiveExtractor::~ArchiveExtractor() {
    finishPass();
    pass_.release();
    std::free(verifier_);
    verifier_ = nullptr;
}

void ArchiveExtractor::reset() {
    ArchiveEngine::reset();
    pass_.release();
    std::free(verifier_);
    verifier_ = nullptr;
}

// Leaves the archive closed again on return; later operations reopen it by the stored path. What
// stays is the layout: the first entry's position and the main header's settings.
EngineError ArchiveExtractor::open(const char* path) {
    if (!verifier_) verifier_ = std::malloc(kBlockBufferSize);
    if (!verifier_) {
        error_ = kErrNoMemory;
        return error_;
    }
    if (ArchiveEngine::open(path)) return error_;
    volumes_.setPath(path ? path : "");
    if (!path || !fileExists(path)) {
        // A missing file is no error: the return value is 0 and the flag tells setOptions that
        // there is no existing archive whose settings must win.
        archiveMissing_ = 1;
        return 0;
    }
    volumes_.setFile(fileOpen(path, "rb"));
    if (volumes_.file() == kInvalidFile) {
        error_ = kErrOpenFailed;
        return error_;
    }
    uint64_t start = 0;
    uint32_t mainLength = 0;
    if (!findArchiveStart(volumes_.file(), &start, &mainLength)) {
        volumes_.closeFile();
        // A main comment that could not be read has said why.
        if (!error_) error_ = kErrNoArchive;
        return error_;
    }
    layout_.startAt(start + mainLength);
    char name[kPathSize];
    FileEntry entry;
    std::memset(&entry, 0, sizeof entry);
    // The name is borrowed from the stack, so this entry must never go to releaseEntry; only its
    // comment is freed below.
    entry.name = name;
    // Skips other blocks up to the first file or volume entry. If there is none, the loop ends
    // with no first entry recorded.
    while (readBlock(&entry)) {
        if (entry.type == 'D' || entry.type == 'V') {
            layout_.foundFirstEntry(entry.headerOffset, entry.headerFlags);
            break;
        }
    }
    std::free(entry.comment);
    layout_.rewindToFirstEntry();
    volumes_.closeFile();
    return error_;
}

// The pass must end first, since the base close() discards the output and clears the state the
// pass works with.
void ArchiveExtractor::close() {
    finishPass();
    ArchiveEngine::close();
    pass_.release();
    std::free(verifier_);
    verifier_ = nullptr;
}

// The base has copied and size-checked the record; this level brings the values into range and
// passes folders and passwords on. Any pending error, even an older one, stops it here.
void ArchiveExtractor::setOptions(uint32_t kind, const void* record) {
    ArchiveEngine::setOptions(kind, record);
    if (error_ || !record) return;
    if (kind == kOptionsExtract) {
        strCopy(targetFolder_, sizeof targetFolder_, extractOptions_.targetFolder);
        strCopy(stripFolder_, sizeof stripFolder_, extractOptions_.stripFolder);
        return;
    }
    if (kind != kOptionsCompression) return;
    CompressionOptions& o = compressionOptions_;
    uint32_t kib = dictionaryCodeKiB(o.dictionaryCode);
    // Format 0 keeps the window between 32 and 4096 KiB and the method at 4 or less: code 13 means
    // 32768 KiB and is cut to 4096.
    if (o.format == 0) {
        if (kib > 4096) kib = 4096;
        if (kib < 32) kib = 32;
        o.modelSelector = o.modelSetting;
        o.filterSelector = 0;
        o.formatZeroCleared = 0;
        if (o.method > 4) o.method = 4;
    } else if (o.format == 1) {
        if (kib > 32768) kib = 32768;
        if (kib < 32) kib = 32;
        // Must run before method 5 turns into 7, so that method 5 keeps windows up to 32768 KiB
        // while lower methods stop at 8192.
        if (o.method < 5 && kib > 8192) kib = 8192;
        if (o.method == 5) o.method = 7;
        // Method 7 needs at least 512 KiB. With method 5 and code 6 (256 KiB) the method becomes 7
        // and then 4.
        if (o.method == 7 && dictionaryCodeKiB(o.dictionaryCode) < 512) o.method = 4;
        if (o.filterSelector == 1 || o.filterSelector == 2) {
            if (o.filterParamB == 0 || o.filterParamB > 32) o.filterParamB = 8;
            if (o.filterParamA == 0 || o.filterParamA > 1024) o.filterParamA = 32;
        }
        if (o.modelSelector == 2) {
            if (o.modelParamA == 0) o.modelParamA = 1;
            if (o.modelParamB < 8 || o.modelParamB > 16) o.modelParamB = 8;
        }
    } else {
        error_ = kErrInvalidArgument;
        return;
    }
    o.dictionaryKiB = kib;
    for (auto& folder : o.folders) {
        folder[kPathSize - 1] = 0;
        pathAddBackslash(folder, kPathSize);
    }
    o.filePassword[kPathSize - 1] = 0;
    o.archivePassword[kPathSize - 1] = 0;
    // For an existing archive its own header decides on header encryption. In a solid one the file
    // password is wiped too, so neither password block below runs.
    if (!archiveMissing_ && volumes_.path()[0]) {
        o.encryptHeaders = layout_.headersEncrypted();
        std::memset(o.archivePassword, 0, sizeof o.archivePassword);
        if (layout_.solid()) std::memset(o.filePassword, 0, sizeof o.filePassword);
    }
    if (o.filePassword[0] && o.encryptionMethod) {
        passwords_.setFile(o.filePassword);
        encryptionKind_ = o.encryptionMethod == 2                                ? 1
                          : (o.encryptionMethod == 3 || o.encryptionMethod == 4) ? 2
                                                                                 : 0;
    }
    if (o.filePassword[0] && o.encryptHeaders) {
        // Header encryption needs a cipher; without one the wish is withdrawn and reported as an
        // error.
        if (!encryptionKind_) {
            o.encryptHeaders = 0;
            error_ = kErrHeaderEncryptionWithoutMethod;
        } else {
            passwords_.setArchive(o.archivePassword);
        }
    }
}

// Walks the volumes one by one, copies selected entries into the list and joins the parts of split
// entries. The starting path and volume number are restored at the end, so a later pass begins at
// the first volume.
void ArchiveEngine::listWalk(EntryList* masks, EntryList* excludes, EntryList* entries) {
    if (!entries || !masks || error_) return;
    char firstVolume[kPathSize];
    strCopy(firstVolume, sizeof firstVolume, volumes_.path());
    if (!volumes_.openCurrent()) {
        error_ = kErrOpenFailed;
        return;
    }
    char previous[kPathSize] = {0};
    int previousListed = 0;
    char name[kPathSize];
    FileEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.name = name;
    volumes_.setNumber(0);
    layout_.setAcceptsContinued(0);
    for (;;) {
        // The first volume's main header is read again too: a pass before
        // this one has left the flags of the last volume it read.
        uint64_t start = 0;
        uint32_t mainLength = 0;
        if (!findArchiveStart(volumes_.file(), &start, &mainLength)) {
            // Only the first volume reports a missing archive start here, and only if no more
            // exact error is set.
            if (volumes_.number() == 0 && !error_) error_ = kErrNoArchive;
            break;
        }
        layout_.moveTo(start + mainLength);
        signature_.blockSeen = 0;  // the block found belongs to this volume
        while (readBlock(&entry)) {
            if (entry.type != 'D' && entry.type != 'V') continue;
            entry.methodDisplayCode = methodDisplayCode(entry.method);
            // Parts are recognised by the same name as the entry just before. Packed sizes of 100
            // and 40 add up to 140 in the listed entry.
            if (std::strcmp(entry.name, previous) == 0) {
                // A further part of an entry split over volumes.
                if (previousListed && entries->last) {
                    FileEntry* last = static_cast<FileEntry*>(entries->last->item);
                    last->packedSize += entry.packedSize;
                    last->headerFlags |= entry.headerFlags & kFlagContinuesInNext;
                }
                continue;
            }
            strCopy(previous, sizeof previous, entry.name);
            // Cleared for each new name, so that further parts of an unselected entry are not
            // added to the last listed one.
            previousListed = 0;
            if (entry.valid && isSelected(&entry, masks, excludes)) {
                // Leaves only the inner loop; error_ is set by then and ends the volume loop
                // below, after the file is closed.
                if (!appendEntryCopy(entries, &entry)) break;
                previousListed = 1;
            }
        }
        volumes_.closeFile();
        runSignatureCheck();
        if (!volumes_.multiVolume() || volumes_.lastVolume() || error_) break;
        layout_.setAcceptsContinued(1);
        if (!nextVolume(0)) {
            // A listing that stops at a missing volume is not the whole archive.
            if (!error_) error_ = kErrVolumeMissing;
            break;
        }
        if (!volumes_.openCurrent()) break;
    }
    volumes_.closeFile();
    // Frees a comment that no listed copy took over; appendEntryCopy has set the pointer to null
    // for those it did.
    std::free(entry.comment);
    volumes_.setPath(firstVolume);
    layout_.setAcceptsContinued(0);
    volumes_.setNumber(0);
}

// Sizes, count, version and encryption come from valid 'D' entries only, while a comment on any
// entry sets its flag.
void ArchiveEngine::fillSummary(EntryList* entries, ArchiveInfo* summary) {
    std::memset(summary, 0, sizeof *summary);
    uint32_t highest = 0;
    uint32_t creator = 3;
    for (ListNode* node = entries ? entries->first : nullptr; node; node = node->next) {
        const FileEntry* e = static_cast<const FileEntry*>(node->item);
        if (!e) continue;
        if (e->comment) summary->commentFlags |= 2;
        if (e->type != 'D' || !e->valid) continue;
        if (e->version > highest) highest = e->version;
        if (e->encryption == 1 && summary->encryption == 0) summary->encryption = 2;
        // Encryption 2 outranks 1: it overwrites the figure, and a later entry with encryption 1
        // cannot lower it again.
        if (e->encryption == 2) summary->encryption = 4;
        creator = e->creatorByte;
        ++summary->fileCount;
        summary->packedSize += e->packedSize;
        summary->unpackedSize += e->unpackedSize;
    }
    summary->newFormat = (highest >= 20 && highest < 30) ? 1 : 0;
    // The highest version is split by decimal digits: 29 becomes 2 and 9. With no counted entry
    // the result is 1.1.
    summary->versionMajor = highest ? highest / 10 : 1;
    summary->versionMinor = highest ? highest % 10 : 1;
    summary->dictionaryKiB = layout_.windowKiB();
    if (layout_.mainComment()) summary->commentFlags |= 1;
    summary->recoveryFigure = layout_.hasRecovery() ? layout_.recoveryFigure() : 0;
    summary->solid = layout_.solid();
    summary->creatorByte = creator;
    // Packed 250 of 1000 gives 25 percent. With nothing unpacked the ratio stays 0, which avoids
    // dividing by zero.
    if (summary->unpackedSize) {
        uint64_t packed = summary->packedSize;
        summary->ratio = packed <= ~uint64_t(0) / 100
                             ? uint32_t(packed * 100 / summary->unpackedSize)
                             : uint32_t(packed / (summary->unpackedSize / 100));
    }
    summary->signatureValid = signature_.result.valid;
    std::memcpy(summary->signer, signature_.result.signer, sizeof summary->signer);
    summary->signer[kPathSize - 1] = 0;
    summary->signingTime = signature_.result.signingTime;
    summary->headersEncrypted = layout_.headersEncrypted();
    summary->multiVolume = volumes_.multiVolume();
}

// The summary is filled even when the walk stopped on an error, so it may cover only part of the
// archive; lastError() tells.
void ArchiveExtractor::list(EntryList* masks, EntryList* excludes, const SelectionFilter* filter,
                            EntryList* entries, ArchiveInfo* summary) {
    if (error_) return;
    setSelectionFilter(filter);
    listWalk(masks, excludes, entries);
    if (summary) fillSummary(entries, summary);
}

void ArchiveExtractor::extract(EntryList* masks, EntryList* excludes,
                               const SelectionFilter* filter) {
    if (error_) return;
    setSelectionFilter(filter);
    if (!startPass(kOperationExtract)) return;
    extractLoop(masks, excludes);
    finishPass();
}

void ArchiveExtractor::test() {
    if (error_) return;
    if (!startPass(kOperationTest)) return;
    EntryList* masks = newList(kListMasks);
    if (!masks || addMask(masks, "*.*") != 0) {
        // The pass has already started, so this early exit has to finish it too.
        if (masks) freeList(masks);
        error_ = kErrNoMemory;
        finishPass();
        return;
    }
    extractLoop(masks, nullptr);
    freeList(masks);
    finishPass();
}

}  // namespace zbx
