// An entry's packed bytes between the encoder and the archive: the file
// header that states their size goes first, and volumes cut them, so they
// are kept until the entry is done. The first few MiB stay in memory, the
// rest goes to a temporary file beside the archive, removed on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "writer/entry_stream.h"

namespace zbx {

class PackedSpool : public PackedSink {
  public:
    // `besidePath`: the archive, whose folder takes the temporary file.
    explicit PackedSpool(std::string besidePath, size_t memoryLimit = kDefaultMemory);
    ~PackedSpool() override;
    PackedSpool(const PackedSpool&) = delete;
    PackedSpool& operator=(const PackedSpool&) = delete;

    bool write(const uint8_t* data, size_t n) override;
    uint64_t size() const { return size_; }
    // Drops everything written (the spool can be written again).
    void clear();
    // Reading back, front to back, after the last write.
    bool rewind();
    // Up to n bytes; the count read, 0 at the end, -1 on failure.
    int64_t read(uint8_t* out, size_t n);
    // Why the last write or read failed.
    const std::string& error() const { return error_; }
    bool onDisk() const { return !tempPath_.empty(); }

    static constexpr size_t kDefaultMemory = size_t(4) << 20;

  private:
    bool spill();
    void closeFile();

    std::string besidePath_;
    size_t memoryLimit_;
    std::vector<uint8_t> memory_;
    std::string tempPath_;
    FileHandle file_ = kInvalidFile;
    bool reading_ = false;
    uint64_t size_ = 0;
    uint64_t readAt_ = 0;
    std::string error_;
};

}  // namespace zbx
