// The base level of the engine: state, options, lists, callbacks, progress.
#include "engine/archive_engine.h"

#include <cstdlib>
#include <cstring>

#include "crypto/password_cipher.h"

namespace zbx {

// clearState() does not touch callbacks_, compressionTable_ or verifier_, so these get their first
// values here.
ArchiveEngine::ArchiveEngine()
    : compressionTable_(nullptr), filterInUse_(nullptr), verifier_(nullptr) {
    std::memset(&callbacks_, 0, sizeof callbacks_);
    clearState();
}

// By now the derived part is gone, so this call runs ArchiveEngine::close(); ArchiveExtractor's
// destructor has to finish the pass and free verifier_ itself.
ArchiveEngine::~ArchiveEngine() {
    // The base owns nothing beyond what close releases.
    close();
}

// Also wipes error_, so an operation refused because of an earlier error can run again. callbacks_
// stays, which lets the host's callbacks survive close(); only reset() clears them too.
void ArchiveEngine::clearState() {
    std::memset(targetFolder_, 0, sizeof targetFolder_);
    std::memset(stripFolder_, 0, sizeof stripFolder_);
    volumes_.clear();
    error_ = 0;
    archiveMissing_ = 0;
    layout_.forget();
    encryptionKind_ = 0;
    signature_.clear();
    passwords_.forget();
    std::memset(&compressionOptions_, 0, sizeof compressionOptions_);
    std::memset(&extractOptions_, 0, sizeof extractOptions_);
    std::memset(&filter_, 0, sizeof filter_);
    filterInUse_ = nullptr;
    pass_.clear();
}

void ArchiveEngine::reset() {
    // Meant for a closed object: forgets state, options and callbacks.
    clearState();
    std::memset(&callbacks_, 0, sizeof callbacks_);
}

// Returns error_ rather than a fresh result: an error left by an earlier operation makes this fail
// as well, until close() or reset() clears it.
EngineError ArchiveEngine::open(const char* path) {
    filterInUse_ = nullptr;
    std::memset(&filter_, 0, sizeof filter_);
    if (!layout_.makeHeaderBuffer()) error_ = kErrNoMemory;
    (void)path;
    return error_;
}

void ArchiveEngine::close() {
    pass_.output().discard();
    volumes_.forgetIdentities();
    volumes_.closeFile();
    std::free(compressionTable_);
    compressionTable_ = nullptr;
    layout_.release();
    // Comes last and resets error_, so a host that wants the error must read lastError() before
    // closing.
    clearState();
}

// The first four bytes of a record hold its size, which must match the kind exactly before the
// whole record is copied. A null record or kind 0 is ignored without an error.
void ArchiveEngine::setOptions(uint32_t kind, const void* record) {
    if (!record || kind == 0) return;
    uint32_t size;
    std::memcpy(&size, record, sizeof size);
    if (kind == kOptionsCompression && size == kCompressionOptionsSize) {
        std::memcpy(&compressionOptions_, record, sizeof compressionOptions_);
        const uint8_t* table = compressionOptions_.table;
        // The caller's pointer is dropped at once, so a failed allocation leaves a null table here
        // and not a pointer into the caller's memory.
        compressionOptions_.table = nullptr;
        if (table) {
            std::free(compressionTable_);
            compressionTable_ = static_cast<uint8_t*>(std::malloc(kCompressionTableSize));
            if (!compressionTable_) {
                error_ = kErrNoMemory;
                return;
            }
            std::memcpy(compressionTable_, table, kCompressionTableSize);
            compressionOptions_.table = compressionTable_;
        }
    } else if (kind == kOptionsExtract && size == kExtractOptionsSize) {
        std::memcpy(&extractOptions_, record, sizeof extractOptions_);
        // Both paths are terminated before pathAddBackslash, which needs a string that ends inside
        // the buffer.
        extractOptions_.targetFolder[kPathSize - 1] = 0;
        extractOptions_.stripFolder[kPathSize - 1] = 0;
        pathAddBackslash(extractOptions_.targetFolder, kPathSize);
    } else {
        error_ = kErrInvalidArgument;
    }
}

void ArchiveEngine::list(EntryList*, EntryList*, const SelectionFilter*, EntryList*, ArchiveInfo*) {
    error_ = kErrNotAvailable;
}
void ArchiveEngine::extract(EntryList*, EntryList*, const SelectionFilter*) {
    error_ = kErrNotAvailable;
}
void ArchiveEngine::test() {
    error_ = kErrNotAvailable;
}

namespace {

// Copes with a half-built mask: addMask allocates the record zeroed, so text is either null or
// owned.
void releaseMask(void* item) {
    MaskRecord* mask = static_cast<MaskRecord*>(item);
    if (!mask) return;
    std::free(mask->text);
    std::free(mask);
}

void releaseEntry(void* item) {
    FileEntry* entry = static_cast<FileEntry*>(item);
    if (!entry) return;
    std::free(entry->name);
    std::free(entry->comment);
    std::free(entry);
}

int orderNames(const void*, const void*) {
    return 0;
}

}  // namespace

// Each kind of list gets its own release function, and both free with std::free, so items and
// their strings must come from malloc or calloc.
EntryList* ArchiveEngine::newList(uint32_t kind) {
    EntryList* list = nullptr;
    if (kind == kListMasks) {
        list = listCreate(orderNames, releaseMask);
    } else if (kind == kListEntries) {
        list = listCreate(nullptr, releaseEntry);
    } else {
        error_ = kErrInvalidArgument;
        return nullptr;
    }
    if (!list) error_ = kErrNoMemory;
    return list;
}

void ArchiveEngine::freeList(EntryList* list) {
    listFree(list);
}

// Reports failure through the return value only and leaves error_ alone; the caller sets it where
// needed, as test() does.
EngineError ArchiveEngine::addMask(EntryList* list, const char* text) {
    if (!list || !text) return kErrInvalidArgument;
    MaskRecord* mask = static_cast<MaskRecord*>(std::calloc(1, sizeof(MaskRecord)));
    size_t length = std::strlen(text);
    if (mask) mask->text = static_cast<char*>(std::malloc(length + 1));
    if (!mask || !mask->text) {
        releaseMask(mask);
        return kErrNoMemory;
    }
    std::memcpy(mask->text, text, length + 1);
    if (!listAppend(list, mask)) {
        releaseMask(mask);
        return kErrNoMemory;
    }
    return 0;
}

// Copies the name into its own memory because listWalk reuses one stack buffer for the name of
// every entry it reads.
int ArchiveEngine::appendEntryCopy(EntryList* list, FileEntry* entry) {
    FileEntry* copy = static_cast<FileEntry*>(std::malloc(sizeof(FileEntry)));
    if (!copy) {
        error_ = kErrNoMemory;
        return 0;
    }
    *copy = *entry;
    size_t length = std::strlen(entry->name);
    copy->name = static_cast<char*>(std::malloc(length + 1));
    if (!copy->name) {
        std::free(copy);
        error_ = kErrNoMemory;
        return 0;
    }
    std::memcpy(copy->name, entry->name, length + 1);
    // Until the append succeeds the comment belongs to the source entry alone, so the failure
    // paths free just the name and the record.
    copy->comment = nullptr;
    if (!listAppend(list, copy)) {
        std::free(copy->name);
        std::free(copy);
        error_ = kErrNoMemory;
        return 0;
    }
    // The copy takes over the comment only once it is safely in the list.
    copy->comment = entry->comment;
    // Leaves a single owner; otherwise the list and the caller's later free would both release the
    // comment.
    entry->comment = nullptr;
    return 1;
}

// A null record keeps the callbacks already set.
void ArchiveEngine::setCallbacks(const HostCallbacks* record) {
    if (record) std::memcpy(&callbacks_, record, sizeof callbacks_);
}

// Without a callback the work always goes on. An entry of unpacked size 0 reports 0 percent.
int ArchiveEngine::reportProgress() {
    ProgressCallback progress = callbacks_.progress();
    if (!progress) return 1;
    uint32_t percent = 0;
    const EntryDecodeState& state = pass_.state();
    if (state.unpackedSize != 0) {
        uint64_t total = state.progressTotal;
        // total * 100 without overflow for any 64-bit size.
        uint64_t p = total > (~uint64_t(0)) / 100 ? total / (state.unpackedSize / 100 + 1)
                                                  : total * 100 / state.unpackedSize;
        // Done 50 of 200 gives 25. The cap holds the figure at 100 when the total runs past the
        // unpacked size.
        percent = p > 100 ? 100 : uint32_t(p);
    }
    // Only a return value of 1 continues; any other value counts as a cancel.
    if (progress(callbacks_.slot[kSlotProgress].user, percent, state.progressDelta) == 1) return 1;
    error_ = kErrCancelled;
    return 0;
}

void ArchiveEngine::setRootKey(const uint8_t* key258) {
    rootKey_.set(key258);
}

// Codes 4 to 13 double from 64 up to 32768 KiB. Code 3, code 0 and unknown codes all fall to the
// default of 32.
uint32_t dictionaryCodeKiB(uint32_t code) {
    switch (code) {
        case 1:
            return 8;
        case 2:
            return 16;
        case 4:
            return 64;
        case 5:
            return 128;
        case 6:
            return 256;
        case 7:
            return 512;
        case 8:
            return 1024;
        case 9:
            return 2048;
        case 10:
            return 4096;
        case 11:
            return 8192;
        case 12:
            return 16384;
        case 13:
            return 32768;
        default:
            return 32;
    }
}

// The display codes do not follow method order: method 6 shows 31 and method 7 shows 30, so they
// cannot be computed from the number.
uint32_t methodDisplayCode(uint32_t method) {
    switch (method) {
        case 0:
            return 0;
        case 1:
        case 2:
        case 3:
            return 27;
        case 4:
            return 28;
        case 5:
            return 29;
        case 6:
            return 31;
        case 7:
            return 30;
        default:
            return 21;
    }
}

}  // namespace zbx
