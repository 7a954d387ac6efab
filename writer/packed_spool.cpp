/*
 * Buffers bytes and plays them back from the start, in memory or through a temporary file. A
 * non-empty tempPath_ marks file mode, and write, rewind and read branch on it. The order of calls
 * is write, rewind, read; clear returns to the empty state and is also the destructor's work.
 */
#include "writer/packed_spool.h"

#include <algorithm>
#include <cstring>

#include "common/engine_types.h"
#include "writer/ordered_work.h"

namespace zbx {
namespace {

// Keeps each transfer within the 32-bit counts of the file calls.
constexpr size_t kIoChunk = size_t(1) << 20;

bool writeAll(FileHandle file, const uint8_t* data, size_t n) {
    while (n > 0) {
        uint32_t part = uint32_t(std::min(n, kIoChunk));
        if (fileWrite(file, data, part) != int32_t(part)) return false;
        data += part;
        n -= part;
    }
    return true;
}

}  // namespace

PackedSpool::PackedSpool(std::string besidePath, size_t memoryLimit)
    : besidePath_(std::move(besidePath)), memoryLimit_(memoryLimit) {}

PackedSpool::~PackedSpool() {
    clear();
}

void PackedSpool::closeFile() {
    if (file_ != kInvalidFile) fileClose(file_);
    file_ = kInvalidFile;
}

void PackedSpool::clear() {
    // Closed before deletion, since Windows may refuse to delete an open file.
    closeFile();
    if (!tempPath_.empty()) fileDelete(tempPath_.c_str());
    tempPath_.clear();
    memory_.clear();
    memory_.shrink_to_fit();
    size_ = 0;
    readAt_ = 0;
    reading_ = false;
}

bool PackedSpool::spill() {
    char name[kPathSize];
    {
#if ZBX_WRITER_THREADS
        // Spools of several workers draw their names from one counter.
        static std::mutex naming;
        std::lock_guard<std::mutex> lock(naming);
#endif
        file_ = fileCreateBeside(besidePath_.c_str(), name, sizeof name);
    }
    if (file_ == kInvalidFile) {
        error_ = "cannot create a temporary file beside " + besidePath_;
        return false;
    }
    // Set before writing, so that clear removes the file even if the write fails.
    tempPath_ = name;
    if (!writeAll(file_, memory_.data(), memory_.size())) {
        error_ = "cannot write " + tempPath_;
        return false;
    }
    memory_.clear();
    memory_.shrink_to_fit();
    return true;
}

bool PackedSpool::write(const uint8_t* data, size_t n) {
    // After rewind, writing is refused until clear is called.
    if (reading_) {
        error_ = "the packed data was written after it was read";
        return false;
    }
    if (n == 0) return true;
    // With a 4 MiB limit and 3 MiB held, a write of 2 MiB moves all 5 MiB to the file, and later
    // writes go there however small.
    if (tempPath_.empty() && memory_.size() + n <= memoryLimit_) {
        memory_.insert(memory_.end(), data, data + n);
        size_ += n;
        return true;
    }
    if (tempPath_.empty() && !spill()) return false;
    if (!writeAll(file_, data, n)) {
        error_ = "cannot write " + tempPath_;
        return false;
    }
    size_ += n;
    return true;
}

bool PackedSpool::rewind() {
    reading_ = true;
    readAt_ = 0;
    if (tempPath_.empty()) return true;
    // The writing handle is replaced by a reading one at the start of the file, so calling rewind
    // again restarts the reading.
    closeFile();
    file_ = fileOpen(tempPath_.c_str(), "rb");
    if (file_ == kInvalidFile) {
        error_ = "cannot open " + tempPath_;
        return false;
    }
    return true;
}

int64_t PackedSpool::read(uint8_t* out, size_t n) {
    n = size_t(std::min<uint64_t>(n, size_ - readAt_));
    if (n == 0) return 0;
    if (tempPath_.empty()) {
        std::memcpy(out, memory_.data() + readAt_, n);
    } else {
        // In file mode a call returns at most 1 MiB, so callers must loop until they get 0.
        n = std::min(n, kIoChunk);
        int64_t got = fileReadFully(file_, out, uint32_t(n));
        if (got != int64_t(n)) {
            error_ = "cannot read " + tempPath_;
            return -1;
        }
    }
    readAt_ += n;
    return int64_t(n);
}

}  // namespace zbx
