// Writes archives: files and folders (taken from the disk or given in
// memory), comments, time records, attributes and DOS times, 64-bit sizes,
// the solid flag, volumes of a given size. Paths handed to the writer are
// system paths of the file layer (backslashes, ANSI; on POSIX \tmp\x is /tmp/x).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "writer/encoder.h"

namespace zbx {

enum class CommentEncoding { kAnsi, kOem, kUtf16 };

struct WriterComment {
    std::string text;  // UTF-8
    CommentEncoding encoding = CommentEncoding::kAnsi;
    bool empty() const { return text.empty(); }
};

// Encrypts an entry's packed bytes, chunk by chunk, in place. Every chunk but
// the last is a multiple of 16 bytes; the writer pads the last one to 16 with
// zero bytes before it is passed (the packed size is then a multiple of 16).
class EntryCipher {
  public:
    virtual ~EntryCipher() = default;
    virtual void encrypt(uint8_t* data, size_t size) = 0;
};

// Hooks that the encryption and signing side fills. Every hook may be empty.
struct WriterCrypto {
    // Entry data: returns the cipher for one entry and the header flag that
    // names its kind (0x02 kind 1, 0x1000 kind 2); null with `error` to fail.
    std::function<std::unique_ptr<EntryCipher>(const std::string& entryName, uint32_t& headerFlag,
                                               std::string& error)>
        entryCipher;
    // Block headers: encrypts one plain block header (the writer pads it to a
    // multiple of 8 with zero bytes first); the writer stores a 16-bit length
    // and the ciphertext. Setting this hook sets the main header flag 0x02.
    std::function<bool(std::vector<uint8_t>& header, std::string& error)> encryptHeader;
};

// Builds the authenticity block (520 bytes, plain) over `path`'s bytes
// [0, blockOffset); used by signArchiveFile.
using SignatureBlockMaker = std::function<bool(const std::string& path, uint64_t blockOffset,
                                               std::vector<uint8_t>& block, std::string& error)>;

struct WriterOptions {
    EncoderSettings encoder;  // encoder.method 0 = stored
    bool solid = false;
    uint64_t volumeSize = 0;  // 0 = one file
    WriterComment comment;    // the archive's main comment
    bool timeRecords = true;  // write the creation/access/write time sub-block
    bool oemNames = false;    // store names in the OEM code page (flag 0x40)
    bool largeSizes = false;  // write 64-bit sizes even when not needed
    bool markSigned = false;  // flag 0x2000: a signature block will be added
    // Room in the first volume when something goes before it (an installer's
    // stub and payload); 0 = volumeSize.
    uint64_t firstVolumeSize = 0;
    // A recovery-record block (figure, sectors of zero data); only for tests.
    bool recoveryRecord = false;
    uint32_t recoveryFigure = 0;
    uint64_t recoverySectors = 0;
    WriterCrypto crypto;
    // Threads that pack the entries of a non-solid archive (0 = one per
    // processor); the archive's bytes are the same for every count.
    unsigned threads = 1;
    // Progress: bytes of input done so far (may be empty); always called on
    // the thread that called write().
    std::function<void(uint64_t done, uint64_t total)> progress;
};

struct WriterItem {
    std::string sourcePath;  // system path on disk; empty for memory items
    std::string storedName;  // ANSI, backslashes
    bool folder = false;
    std::vector<uint8_t> data;  // memory items
    uint32_t attributes = 0x20;
    uint32_t dosTime = 0;  // DOS date (high) and time (low), local
    uint64_t creationTime = 0, accessTime = 0, writeTime = 0;  // FILETIME UTC; 0 = none
    WriterComment comment;
    uint64_t size = 0;
};

class ArchiveWriter {
  public:
    explicit ArchiveWriter(WriterOptions options);
    ~ArchiveWriter();

    // A file or a folder with everything in it; stored names are relative to
    // the path's parent folder (the path's own name is the top element),
    // or `storedName` when given ("." stores a folder's contents at the top).
    // False with error when the path is missing.
    bool addPath(const std::string& systemPath, std::string& error,
                 const std::string& storedName = std::string());
    // An entry from memory (tests, generated files).
    void addMemory(const std::string& storedName, std::vector<uint8_t> data,
                   uint32_t attributes = 0x20, uint32_t dosTime = 0x21000000);
    void addFolderEntry(const std::string& storedName, uint32_t attributes = 0x10);
    void setEntryComment(const WriterComment& comment);  // the last added entry
    // Writes the archive (and its volumes). True on success.
    bool write(const std::string& archivePath, std::string& error);
    // Files written by the last write, first volume first.
    const std::vector<std::string>& volumes() const { return volumes_; }
    std::vector<WriterItem>& items() { return items_; }

  private:
    struct Impl;
    WriterOptions options_;
    std::vector<WriterItem> items_;
    std::vector<std::string> volumes_;
};

// Name of volume k + 1 (k = 1, 2, ...) after `first`: extension .001, .002, ...
std::string volumeName(const std::string& first, uint32_t k);

// Signs a finished archive (any prefix before it, an installer stub for
// example, is covered too): the end block at the file's end is replaced by
// the authenticity block `maker` builds over everything before it, then the
// end block again. With `crypto.encryptHeader` both are stored encrypted.
bool signArchiveFile(const std::string& path, const SignatureBlockMaker& maker,
                     const WriterCrypto& crypto, std::string& error);

// Header CRC helpers shared with the crypto writer.
uint16_t headerCrc16(const uint8_t* header, size_t size);
std::vector<uint8_t> endBlockBytes();

}  // namespace zbx
