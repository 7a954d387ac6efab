// Records shared by the engine, the decoders, the shell and the writer.
// Header only, no platform headers: every layer may include it.
#pragma once

#include <cstdint>

namespace zbx {

constexpr int kPathSize = 272;  // every path buffer in the system

// ---------------------------------------------------------------------------
// Engine error codes (0 = success).
using EngineError = uint32_t;
enum : EngineError {
    kOk = 0,
    kErrCancelled = 28001,
    kErrOpenFailed = 28002,  // file cannot be opened/created, or a header breaks off
    kErrNoMemory = 28003,
    kErrWriteFailed = 28004,
    kErrNotRaised28005 = 28005,
    kErrRunFailed = 28007,
    kErrInvalidArgument = 28008,
    kErrNotRaised28009 = 28009,
    kErrUnknownMethod = 28048,
    kErrTargetIsArchive = 28058,
    kErrWrongPassword = 28062,  // CRC mismatch in an encrypted entry
    kErrCrc = 28063,
    kErrVersion = 28064,
    kErrNotAvailable = 28066,
    kErrDamaged = 28080,
    kErrNotRaised28082 = 28082,
    kErrNoArchive = 28089,
    kErrHeaderEncryptionWithoutMethod = 28113,
    kErrSignatureMalformed = 28117,
    kErrSignatureMismatch = 28118,
    kErrSignatureUndecodable = 28125,
    kErrSignatureUndecodable2 = 28127,
    kErrContinuedAtStart = 28148,
    kErrVolumeMissing = 28149,
};

// ---------------------------------------------------------------------------
// Host callbacks: twelve (routine, user value) slots. A null routine means
// the engine's default (see the engine for each).
using EventCallback = void (*)(uint32_t user, uint32_t low, uint32_t high, uint32_t event);
using EntryCallback = int (*)(uint32_t user, const char* backslashName, const char* target);
using FilePasswordCallback = int (*)(uint32_t user, const char* previous, char* out272,
                                     const char* fileName);
using ArchivePasswordCallback = int (*)(uint32_t user, const char* current, char* out272,
                                        const char* archiveName);
using ProgressCallback = int (*)(uint32_t user, uint32_t percent, int32_t delta);
struct FindRecord;
using OverwriteCallback = int (*)(uint32_t user, const FindRecord* existing,
                                  const FindRecord* entry);
using NewVolumeCallback = int (*)(uint32_t user, char* path272, uint32_t zero, uint32_t number,
                                  uint32_t number2);
using EntryDoneCallback = int (*)(uint32_t user, const char* name, const char* target,
                                  uint32_t operation, uint32_t unpackedLow, uint32_t unpackedHigh,
                                  uint32_t packedLow, uint32_t packedHigh, uint32_t error);

enum EventCode : uint32_t {
    kEventExtractTotal = 2,
    kEventSignatureCheck = 6,
    kEventExtractTotalMultiVolume = 7,
    kEventTestTotal = 11,
    kEventTestTotalMultiVolume = 13,
};

struct CallbackSlot {
    void* routine;
    uint32_t user;
};

struct HostCallbacks {
    CallbackSlot slot[12];

    EventCallback event() const { return reinterpret_cast<EventCallback>(slot[0].routine); }
    EntryCallback entry() const { return reinterpret_cast<EntryCallback>(slot[2].routine); }
    FilePasswordCallback filePassword() const {
        return reinterpret_cast<FilePasswordCallback>(slot[4].routine);
    }
    ArchivePasswordCallback archivePassword() const {
        return reinterpret_cast<ArchivePasswordCallback>(slot[5].routine);
    }
    ProgressCallback progress() const { return reinterpret_cast<ProgressCallback>(slot[6].routine); }
    OverwriteCallback overwrite() const {
        return reinterpret_cast<OverwriteCallback>(slot[7].routine);
    }
    NewVolumeCallback newVolume() const {
        return reinterpret_cast<NewVolumeCallback>(slot[8].routine);
    }
    EntryDoneCallback entryDone() const {
        return reinterpret_cast<EntryDoneCallback>(slot[9].routine);
    }
};
enum CallbackIndex : int {
    kSlotEvent = 0,
    kSlotEntry = 2,
    kSlotFilePassword = 4,
    kSlotArchivePassword = 5,
    kSlotProgress = 6,
    kSlotOverwrite = 7,
    kSlotNewVolume = 8,
    kSlotEntryDone = 9,
};

// ---------------------------------------------------------------------------
// Per-entry decoding record, filled by the extraction loop before a decoder runs.
struct EntryDecodeState {
    uint32_t crc;
    int32_t progressDelta;
    uint64_t progressTotal;
    uint64_t unpackedSize;
    uint64_t packedLeft;
    int64_t writeLeft;
    uint32_t filterFlags;
    int32_t x86Position;
    int32_t x86FileSize;
};

// ---------------------------------------------------------------------------
// Options records. Our own layout; the size field is compared with sizeof.
struct ExtractOptionsFields {
    uint32_t size;  // must be kExtractOptionsSize
    uint32_t keepBrokenFiles;
    uint32_t keepFolders;
    char stripFolder[kPathSize];
    char targetFolder[kPathSize];
    uint32_t attributeMode;
    uint32_t replaceWithoutAsking;
    uint32_t ignoreSignatureMismatch;
    uint32_t restoreAllTimes;
    uint32_t overwriteMode;
};
constexpr uint32_t kExtractOptionsSize = 1432;
struct ExtractOptions : ExtractOptionsFields {
    uint8_t reserved[kExtractOptionsSize - sizeof(ExtractOptionsFields)];
};
static_assert(sizeof(ExtractOptions) == kExtractOptionsSize);

#pragma pack(push, 4)
struct CompressionOptionsFields {
    uint32_t size;  // must be kCompressionOptionsSize
    uint32_t method;
    uint32_t dictionaryCode;
    uint32_t filterSelector;
    uint32_t filterParamA;
    uint32_t filterParamB;
    uint32_t modelSetting;
    uint32_t modelSelector;
    uint32_t modelParamA;
    uint32_t modelParamB;
    uint32_t formatZeroCleared;
    const uint8_t* table;  // 7352 bytes when not null
    uint32_t format;
    uint32_t recoveryFigure;
    uint32_t encryptionMethod;
    uint32_t encryptHeaders;
    uint32_t signatureDigest;
    char filePassword[kPathSize];
    char archivePassword[kPathSize];
    uint32_t keepAbsolutePaths;
    char folders[3][kPathSize];
    uint32_t dictionaryKiB;  // derived by setOptions
};
constexpr uint32_t kCompressionOptionsSize = 1876;
struct CompressionOptions : CompressionOptionsFields {
    uint8_t reserved[kCompressionOptionsSize - sizeof(CompressionOptionsFields)];
};
#pragma pack(pop)
static_assert(sizeof(CompressionOptions) == kCompressionOptionsSize);
constexpr uint32_t kCompressionTableSize = 7352;

// ---------------------------------------------------------------------------
// Summary filled by list.
struct ArchiveInfo {
    uint32_t unused;
    uint32_t newFormat;
    uint32_t versionMajor;
    uint32_t versionMinor;
    uint32_t dictionaryKiB;
    uint32_t commentFlags;
    uint32_t recoveryFigure;
    uint32_t encryption;
    uint32_t solid;
    uint32_t creatorByte;
    uint32_t fileCount;
    uint64_t packedSize;
    uint64_t unpackedSize;
    uint32_t ratio;
    uint32_t signatureValid;
    char signer[kPathSize];
    uint64_t signingTime;  // FILETIME, UTC
    uint32_t headersEncrypted;
    uint32_t multiVolume;
};

// ---------------------------------------------------------------------------
// One block as read from the archive.
struct FileEntry {
    char* name;  // caller-supplied 272-byte buffer (or owned copy in entry lists)
    uint32_t nameLength;
    uint64_t packedSize;
    uint64_t unpackedSize;
    uint32_t time;  // DOS date (high) and time (low)
    uint32_t attributes;
    uint32_t version;
    uint32_t crc;
    uint32_t creatorByte;
    uint32_t method;
    uint32_t commentLength;
    char* comment;  // owned, null when none
    uint32_t encryption;  // 0, 1 or 2
    uint32_t valid;
    uint32_t methodDisplayCode;
    uint32_t hasTimeRecord;
    uint64_t creationTime;  // FILETIMEs, local time
    uint64_t accessTime;
    uint64_t writeTime;
    uint64_t headerOffset;
    uint32_t headerFlags;
    uint32_t type;  // block type letter
    uint32_t hasFilterHeader;
    uint32_t headerLength;
    uint32_t headerCrc;
    uint64_t dszbOffset;
    uint64_t lazbOffset;
    uint64_t commentOffset;
    uint32_t nameCut;  // the stored name was longer than the engine keeps
};

// Entry selection filter given by a caller (seventeen values).
struct SelectionFilter {
    uint32_t tests;
    uint32_t wishes[10];
    uint32_t dateA;
    uint32_t dateB;
    uint64_t sizeA;
    uint64_t sizeB;
};

}  // namespace zbx
