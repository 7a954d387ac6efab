// The archive object: binds an archive file, lists, tests and extracts it,
// and reports to its host through HostCallbacks. One object per process in
// the self-extractor; the tool makes its own.
#pragma once

#include <cstdint>

#include "common/engine_link.h"
#include "common/engine_types.h"
#include "crypto/signature_check.h"
#include "files/file_services.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"

namespace zbx {

class ArchiveInput;
class EngineLinkAdapter;
class LzDecoder;
class RangeLzDecoder;
class Method6Decoder;
class Method5Decoder;

constexpr uint32_t kBlockBufferSize = 65536;
constexpr uint32_t kStoredBufferSize = 65536;
constexpr uint32_t kScanWindow = 262144;  // the archive start lies in the first 256 KiB
constexpr uint32_t kMaxNameLength = 270;
constexpr uint64_t kNoOffset = ~uint64_t(0);

// Header flags of the blocks (see the block reader).
enum : uint32_t {
    kMainEncryptedHeaders = 0x02,
    kMainSolid = 0x04,
    kMainMultiVolume = 0x08,
    kMainLastVolume = 0x10,
    kMainComment = 0x20,
    kMainCarried = 0x40,
    kMainEncryptionKind4 = 0x80,
    kFlagEncryptedKind1 = 0x02,
    kFlagSolidContinue = 0x04,
    kFlagContinuedFromPrevious = 0x08,
    kFlagContinuesInNext = 0x10,
    kFlagComment = 0x20,
    kFlagOemName = 0x40,
    kFlagLargeSizes = 0x80,
    kFlagEncryptedKind2 = 0x1000,
    kFlagSigned = 0x2000,
    kFlagCommentUtf16 = 0x4000,
    kFlagSubBlocks = 0x8000,
};

enum : uint32_t { kOperationExtract = 5, kOperationTest = 6 };
enum : uint32_t { kListMasks = 0, kListEntries = 1 };
enum : uint32_t { kOptionsCompression = 1, kOptionsExtract = 2 };

// The filter as stored by the engine: the caller's values plus the attribute
// mask the wishes make and its complement.
struct StoredFilter {
    SelectionFilter values;
    uint32_t attributeMask;
    uint32_t attributeComplement;
};

// Mask record of a mask list (the text is owned).
struct MaskRecord {
    char* text;
    uint32_t reserved[3];
};

class ArchiveEngine {
  public:
    ArchiveEngine();
    ArchiveEngine(const ArchiveEngine&) = delete;
    ArchiveEngine& operator=(const ArchiveEngine&) = delete;

    // The eight operations, in their table order.
    virtual ~ArchiveEngine();
    virtual void reset();
    virtual EngineError open(const char* path);
    virtual void close();
    virtual void setOptions(uint32_t kind, const void* record);
    virtual void list(EntryList* masks, EntryList* excludes, const SelectionFilter* filter,
                      EntryList* entries, ArchiveInfo* summary);
    virtual void extract(EntryList* masks, EntryList* excludes, const SelectionFilter* filter);
    virtual void test();

    EngineError lastError() const { return error_; }
    EntryList* newList(uint32_t kind);
    void freeList(EntryList* list);
    EngineError addMask(EntryList* list, const char* text);
    void setCallbacks(const HostCallbacks* record);
    // 1 go on, 0 stop (the error is then 28001).
    int reportProgress();
    // The root key of signature checks (258 bytes, copied); null restores the built-in one.
    void setRootKey(const uint8_t* key258);

    // --- Format reading (block reader) -------------------------------------
    // 1 with the archive start and the main header length (comment included), 0 when none.
    int findArchiveStart(FileHandle file, uint64_t* start, uint32_t* mainLength);
    // 1 block read and the next position advanced; 0 at the end or on error.
    int readBlock(FileEntry* entry);
    int readBlockHeader(FileHandle file);
    // Size of the comment block in the file, 0 on failure.
    uint32_t readComment(FileHandle file, uint64_t position, FileEntry* entry);

    // --- Selection ----------------------------------------------------------
    int isSelected(const FileEntry* entry, EntryList* masks, EntryList* excludes) const;
    int appendEntryCopy(EntryList* list, const FileEntry* entry);
    int targetPath(const char* name, char* out, uint32_t size) const;
    void setSelectionFilter(const SelectionFilter* filter);

    // Read access for hosts and tests.
    const char* archivePath() const { return archivePath_; }
    const char* mainComment() const { return mainComment_; }
    uint32_t mainCommentLength() const { return mainCommentLength_; }
    const SignatureResult& signatureResult() const { return signature_; }
    const EntryDecodeState& decodeState() const { return decodeState_; }
    const ExtractOptions& extractOptions() const { return extractOptions_; }
    const CompressionOptions& compressionOptions() const { return compressionOptions_; }
    uint64_t nextBlockPosition() const { return nextBlock_; }
    void setNextBlockPosition(uint64_t position) { nextBlock_ = position; }
    uint64_t firstEntryPosition() const { return firstEntry_; }
    uint32_t windowKiB() const { return windowKiB_; }
    FileHandle archiveFile() const { return archiveFile_; }
    void setArchiveFile(FileHandle file) { archiveFile_ = file; }
    uint32_t hasRecoveryRecord() const { return hasRecovery_; }
    uint32_t recoveryFigure() const { return compressionOptions_.recoveryFigure; }

  protected:
    friend class ArchiveInput;
    friend class EngineLinkAdapter;

    // Base parts of the operations.
    void clearState();
    void releaseComment();
    int readBlockHeaderPlain(FileHandle file);
    int readBlockHeaderEncrypted(FileHandle file);
    uint32_t headerSizeInFile() const;
    void takeName(const uint8_t* stored, uint32_t length, uint32_t flags, char* out, int isFolder);
    int readSubBlocks(FileHandle file, FileEntry* entry, uint32_t flags, uint64_t* distance);
    uint32_t convertComment(const uint8_t* text, uint32_t size, uint32_t flags, char** out);
    int askArchivePassword();
    void runSignatureCheck();
    // 1 with archivePath_ naming the next volume (asking the host when `ask`).
    int nextVolume(int ask);
    // Protection of the target tree (no link followed, nothing outside it).
    int prepareFolders(const char* target, int includeLast);

    // Extraction (extract loop and its helpers).
    void extractLoop(EntryList* masks, EntryList* excludes);
    void decodeEntry(FileEntry* entry);
    void copyStored();
    int askOverwrite(const FileEntry* entry, char* target);
    void finishPass();
    void listWalk(EntryList* masks, EntryList* excludes, EntryList* entries);
    void fillSummary(EntryList* entries, ArchiveInfo* summary);
    int openOutput(const char* target);
    int closeOutput();  // 0: the system reported a late write error
    void discardOutput();
    int commitOutput(const char* target);
    void rememberVolume(const char* path);
    void rememberVolumeChain(const char* firstVolume);
    int targetIsArchive(const char* target) const;
    void drainSplitEntry();

    // 1. Folders and files.
    char targetFolder_[kPathSize];
    char stripFolder_[kPathSize];
    FileHandle archiveFile_;
    FileHandle outputFile_;
    char archivePath_[kPathSize];
    // 2. Status.
    EngineError error_;
    uint32_t archiveMissing_;
    uint32_t operation_;
    uint32_t testOnly_;
    uint32_t volumeCounter_;
    // 3. Main header flags.
    uint32_t solid_;
    uint32_t encryptionKind_;
    uint32_t headersEncrypted_;
    uint32_t multiVolume_;
    uint32_t entryContinues_;
    uint32_t acceptContinued_;
    uint32_t lastVolume_;
    uint32_t mainCommentFollows_;
    uint32_t carriedFlag_;
    // 4. Signature.
    uint32_t signatureBlockSeen_;
    uint32_t signaturePresent_;
    SignatureResult signature_;
    // 5. Positions.
    uint64_t signatureBlock_;
    uint64_t nextBlock_;
    uint64_t archiveStart_;
    uint64_t endBlock_;
    uint64_t firstEntry_;
    uint32_t mainHeaderLength_;
    // 6.
    uint32_t noWrite_;
    // 7. Main comment.
    char* mainComment_;
    uint32_t mainCommentLength_;
    // 8. Passwords.
    char filePasswordEntered_[kPathSize];
    char filePassword_[kPathSize];
    char archivePasswordEntered_[kPathSize];
    char archivePassword_[kPathSize];
    // 9. Records.
    CompressionOptions compressionOptions_;
    uint8_t* compressionTable_;
    ExtractOptions extractOptions_;
    EntryDecodeState decodeState_;
    uint8_t* blockBuffer_;
    uint32_t blockSize_;  // bytes of the last block header in blockBuffer_
    uint32_t blockSizeInFile_;
    HostCallbacks callbacks_;
    StoredFilter filter_;
    const StoredFilter* filterInUse_;
    // 10. Pass objects.
    ArchiveInput* input_;
    uint32_t windowKiB_;
    uint32_t expectedCrc_;
    uint8_t* storedBuffer_;
    EntryList* passMasks_;
    EntryList* passExcludes_;
    char previousName_[kPathSize];
    LzDecoder* lzDecoder_;
    RangeLzDecoder* rangeLzDecoder_;
    Method6Decoder* method6Decoder_;
    Method5Decoder* method5Decoder_;
    void* verifier_;  // the signature check's read buffer (owned, made by open)
    // Recovery record and the signature root key.
    uint32_t hasRecovery_;
    uint64_t recoveryOffset_;
    uint8_t rootKey_[kRsaPublicKeySize];
    uint32_t rootKeySet_;
    // The decoders' view of this engine.
    EngineLinkAdapter* link_;
    // The entry in work is written under this name beside its target and
    // takes the target's place only when it is complete (empty: none).
    char outputTemp_[kPathSize];
    // The file ended inside the packed data of the entry in work.
    uint32_t partCutShort_;
    // Every volume file of the pass, by identity (owned, made by the pass).
    FileIdentity* volumeIds_;
    uint32_t volumeIdCount_;
    uint32_t volumeIdCapacity_;
};

// The decoders' and the signature check's view of an engine.
class EngineLinkAdapter final : public EngineLink {
  public:
    explicit EngineLinkAdapter(ArchiveEngine* engine) : engine_(engine) {}
    EngineError error() const override { return engine_->error_; }
    void setError(EngineError code) override { engine_->error_ = code; }
    int reportProgress() override { return engine_->reportProgress(); }
    bool noWrite() const override { return engine_->noWrite_ != 0; }
    FileHandle outputFile() const override { return engine_->outputFile_; }

  private:
    ArchiveEngine* engine_;
};

// The intermediate level of the class tree: overrides only the destructor.
class ArchiveReader : public ArchiveEngine {
  public:
    ~ArchiveReader() override;
};

// The extracting engine.
class ArchiveExtractor : public ArchiveReader {
  public:
    ArchiveExtractor();
    ~ArchiveExtractor() override;
    void reset() override;
    EngineError open(const char* path) override;
    void close() override;
    void setOptions(uint32_t kind, const void* record) override;
    void list(EntryList* masks, EntryList* excludes, const SelectionFilter* filter,
              EntryList* entries, ArchiveInfo* summary) override;
    void extract(EntryList* masks, EntryList* excludes, const SelectionFilter* filter) override;
    void test() override;
};

// Name clean-up applied to every stored name, in place.
void cleanName(char* name, uint32_t size);
// The target path of an entry name (see ArchiveEngine::targetPath); 0 when
// it does not fit into `size` (what `out` holds then is cut).
int buildTargetPath(const char* name, const char* targetFolder, const char* stripFolder,
                    uint32_t keepFolders, char* out, uint32_t size);
// 0 when an entry may not be written at `target`: its stored name or its
// path was cut, or (on Windows) a name below the target folder is one that
// Windows cannot hold.
int entryTargetUsable(const FileEntry& entry, const char* target, const char* targetFolder,
                      int whole);
// 1 when `target` lies inside `folder` (an empty folder: relative paths only)
// and no element below it is "..".
int pathStaysInside(const char* target, const char* folder);
// 1 when any mask of the list matches the upper-cased name.
int matchesAny(const char* upperName, EntryList* masks);
// Method display code shown by list.
uint32_t methodDisplayCode(uint32_t method);
// Dictionary code to KiB (CompressionOptions).
uint32_t dictionaryCodeKiB(uint32_t code);
// Little-endian readers.
inline uint32_t readLe16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace zbx
