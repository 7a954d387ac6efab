// The archive object: binds an archive file, lists, tests and extracts it,
// and reports to its host through HostCallbacks. One object per process in
// the self-extractor; the tool makes its own.
#pragma once

#include <cstdint>

#include "common/engine_link.h"
#include "common/engine_types.h"
#include "crypto/signature_check.h"
#include "engine/archive_input.h"
#include "engine/archive_layout.h"
#include "engine/block_flags.h"
#include "engine/engine_crypto.h"
#include "engine/extraction_pass.h"
#include "engine/volume_set.h"
#include "files/file_services.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"

namespace zbx {

struct EntryInWork;

constexpr uint32_t kScanWindow = 262144;  // the archive start lies in the first 256 KiB
constexpr uint32_t kMaxNameLength = 270;
constexpr uint64_t kNoOffset = ~uint64_t(0);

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

// The engine lends itself to the decoders and the signature check
// (EngineLink) and to the input of a split entry (PartSupplier).
class ArchiveEngine : private EngineLink, private PartSupplier {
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
    int reportProgress() override;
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
    // The copy takes over the entry's comment.
    int appendEntryCopy(EntryList* list, FileEntry* entry);
    int targetPath(const char* name, char* out, uint32_t size) const;
    void setSelectionFilter(const SelectionFilter* filter);

    // Read access for hosts and tests.
    const char* archivePath() const { return volumes_.path(); }
    const char* mainComment() const { return layout_.mainComment(); }
    uint32_t mainCommentLength() const { return layout_.mainCommentLength(); }
    const SignatureResult& signatureResult() const { return signature_.result; }
    const EntryDecodeState& decodeState() const { return pass_.state(); }
    const ExtractOptions& extractOptions() const { return extractOptions_; }
    const CompressionOptions& compressionOptions() const { return compressionOptions_; }
    uint64_t nextBlockPosition() const { return layout_.nextBlock(); }
    void setNextBlockPosition(uint64_t position) { layout_.moveTo(position); }
    uint64_t firstEntryPosition() const { return layout_.firstEntry(); }
    uint32_t windowKiB() const { return layout_.windowKiB(); }
    FileHandle archiveFile() const { return volumes_.file(); }
    void setArchiveFile(FileHandle file) { volumes_.setFile(file); }
    uint32_t hasRecoveryRecord() const { return layout_.hasRecovery(); }
    uint32_t recoveryFigure() const { return layout_.recoveryFigure(); }

  protected:
    // Base parts of the operations.
    void clearState();
    int readBlockHeaderPlain(FileHandle file);
    int readBlockHeaderEncrypted(FileHandle file);
    void takeName(const uint8_t* stored, uint32_t length, uint32_t flags, char* out, int isFolder);
    int readSubBlocks(FileHandle file, FileEntry* entry, uint32_t flags, uint64_t* distance);
    uint32_t convertComment(const uint8_t* text, uint32_t size, uint32_t flags, char** out);
    int askArchivePassword();
    void runSignatureCheck();
    // 1 with the archive path naming the next volume (asking the host when `ask`).
    int nextVolume(int ask);
    // 1 with the volume named by the archive path open, its main header read
    // and its totals reported; the next block is its first entry's.
    int enterVolume();
    // Protection of the target tree (no link followed, nothing outside it).
    int prepareFolders(const char* target, int includeLast);

    // The pass: extract loop and its steps.
    int startPass(uint32_t operation);
    void finishPass();
    void extractLoop(EntryList* masks, EntryList* excludes);
    void reportVolumeTotals();
    int readNextEntry(EntryInWork& work);
    int announceEntry(EntryInWork& work);
    void extractEntry(EntryInWork& work);
    int decideWrite(EntryInWork& work);
    void extractFolder(const EntryInWork& work);
    int setEntryKey(const FileEntry& entry, int retry);
    void decodeEntry(FileEntry* entry);
    void copyStored();
    void drainSplitEntry();
    int rewindToFirstPart(EntryInWork& work);
    void reportEntryDone(const EntryInWork& work);
    int askOverwrite(const FileEntry* entry, char* target);
    void finishFile(const EntryInWork& work);
    void listWalk(EntryList* masks, EntryList* excludes, EntryList* entries);
    void fillSummary(EntryList* entries, ArchiveInfo* summary);
    int openOutput(const char* target);
    void rememberVolume(const char* path);
    void rememberVolumeChain(const char* firstVolume);
    int targetIsArchive(const char* target) const { return volumes_.holds(target); }

    // EngineLink: the decoders' and the signature check's view.
    EngineError error() const override { return error_; }
    void setError(EngineError code) override { error_ = code; }
    bool noWrite() const override { return pass_.noWrite() != 0; }
    FileHandle outputFile() const override { return pass_.output().file(); }
    EngineLink* link() { return this; }
    // PartSupplier: the input of an entry split over volumes.
    FileHandle partFile() const override { return volumes_.file(); }
    uint32_t partCipher() const override { return pass_.cipher(); }
    int openNextPart(uint32_t* continues) override;
    void failPart(EngineError code) override { error_ = code; }

    // Status of the last operation.
    EngineError error_;
    uint32_t archiveMissing_;  // open found no file at the path
    // Settings given by the host.
    HostCallbacks callbacks_;
    CompressionOptions compressionOptions_;
    uint8_t* compressionTable_;
    ExtractOptions extractOptions_;
    char targetFolder_[kPathSize];
    char stripFolder_[kPathSize];
    StoredFilter filter_;
    const StoredFilter* filterInUse_;
    // Input and volumes.
    VolumeSet volumes_;
    // The archive's blocks as read so far.
    ArchiveLayout layout_;
    // Crypto.
    PasswordStore passwords_;
    // The cipher the compression options or the main header name (the
    // entry in work's own is the pass's).
    uint32_t encryptionKind_;
    SignatureState signature_;
    RootKey rootKey_;
    void* verifier_;  // the signature check's read buffer (owned, made by open)
    // Extraction.
    ExtractionPass pass_;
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
