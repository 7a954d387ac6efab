// Helpers of the engine tests: temporary folders, hand-built blocks, and a
// small host that records what the engine asks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive_engine.h"

namespace zbx::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& native() const { return native_; }
    std::string native(const std::string& relative) const { return native_ + "/" + relative; }
    // The file layer's form of a path below the folder (backslashes).
    std::string system(const std::string& relative = std::string()) const;

  private:
    std::string native_;
};

std::string systemPath(const std::string& native);
void writeFile(const std::string& native, const Bytes& data);
Bytes readFile(const std::string& native);
bool exists(const std::string& native);
Bytes textBytes(const std::string& text);
Bytes randomBytes(size_t size, uint32_t seed);

// Blocks. `body` is everything after the 7-byte common header.
Bytes block(uint8_t type, uint32_t flags, const Bytes& body);
Bytes mainHeader(uint32_t flags = 0);
Bytes endBlock();
struct FileHeaderFields {
    std::string name;
    uint32_t flags = 0;
    uint32_t method = 0;
    uint32_t version = 20;
    uint32_t attributes = 0x20;
    uint32_t time = 0x348B2A81;
    uint64_t packedSize = 0;
    uint64_t unpackedSize = 0;
    uint32_t crc = 0;
    bool crcOfData = true;  // take the CRC of `data` instead of `crc`
};
// A file header followed by its data (sizes from data unless set).
Bytes fileEntry(FileHeaderFields fields, const Bytes& data);
Bytes folderEntry(const std::string& name, uint32_t flags = 0, uint32_t attributes = 0x10);
Bytes commentBlock(const Bytes& text, uint32_t flags = 0);
Bytes join(std::initializer_list<Bytes> parts);
uint32_t dataCrc(const Bytes& data);
// The method numbers of an archive's entries, in order (empty when it does not open).
std::vector<uint32_t> entryMethods(const std::string& archive);

// Records the host's side of a pass.
struct Recorder {
    int entryCalls = 0;
    std::vector<std::string> entryNames;
    int overwriteAnswer = 0;
    int overwriteCalls = 0;
    std::vector<std::string> passwords;  // answers to the file password question, in order
    int passwordCalls = 0;
    std::string newVolumeFolder;  // answer to the new-medium question ("" = cancel)
    std::vector<uint32_t> newVolumeNumbers;
    std::vector<std::string> newVolumePaths;
    int newVolumeAnswers = 1000;  // how often to answer before cancelling
    int progressAnswer = 1;
    int progressCalls = 0;
    std::vector<uint32_t> events;
    std::vector<uint64_t> eventValues;
    int doneCalls = 0;
    std::vector<uint32_t> doneErrors;

    HostCallbacks callbacks(bool withOverwrite = true, bool withVolume = true) const;
};

// Opens `archive` (system path), sets extraction options into `target`
// (system path) and extracts with the masks; returns the engine's error.
EngineError extractArchive(ArchiveExtractor& engine, const std::string& archive,
                           const std::string& target,
                           const std::vector<std::string>& masks = {"*.*"},
                           const ExtractOptions* options = nullptr, Recorder* recorder = nullptr);
ExtractOptions extractOptions(const std::string& target);

}  // namespace zbx::test
