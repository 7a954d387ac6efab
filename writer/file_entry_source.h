// Entry sources for the archive writer: a file on disk read in pieces, and
// a wrapper that takes the CRC of the bytes as the coding reads them front
// to back (reads elsewhere, content checks, leave it alone).
#pragma once

#include <cstdint>
#include <functional>

#include "files/file_services.h"
#include "writer/entry_stream.h"

namespace zbx {

class FileEntrySource : public EntrySource {
  public:
    // `size`: the bytes the entry takes (the file's size when it was opened).
    FileEntrySource(FileHandle file, uint64_t size) : file_(file), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, uint8_t* out, size_t n) override;

  private:
    FileHandle file_;
    uint64_t size_;
    uint64_t position_ = 0;
    bool positionKnown_ = false;
};

class CrcTrackingSource : public EntrySource {
  public:
    explicit CrcTrackingSource(EntrySource& inner) : inner_(inner) {}
    uint64_t size() const override { return inner_.size(); }
    bool read(uint64_t offset, uint8_t* out, size_t n) override;
    // The CRC of the whole entry: reads what the coding has not (false when
    // that fails).
    bool finish(uint32_t& crc);
    // Called with the bytes newly covered by the CRC.
    std::function<void(uint64_t)> onProgress;

  private:
    EntrySource& inner_;
    uint32_t crc_ = 0xFFFFFFFFu;
    uint64_t crcAt_ = 0;
};

}  // namespace zbx
