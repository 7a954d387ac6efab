/*
 * Reads entry bytes from a file handle and takes their CRC as they pass. The file source remembers
 * where the handle stands and seeks only when a read starts elsewhere, so nothing else may move
 * the handle between reads. finish() pulls the uncovered rest through the wrapper's own read(),
 * which is what advances the CRC.
 */
#include "writer/file_entry_source.h"

#include <algorithm>
#include <vector>

#include "decoders/crc32.h"

namespace zbx {

bool FileEntrySource::read(uint64_t offset, uint8_t* out, size_t n) {
    if (offset > size_ || n > size_ - offset) return false;
    if (n == 0) return true;
    if (!positionKnown_ || position_ != offset) {
        if (fileSeek(file_, int64_t(offset), kSeekBegin) < 0) return false;
        position_ = offset;
        positionKnown_ = true;
    }
    while (n > 0) {
        uint32_t part = uint32_t(std::min<size_t>(n, size_t(1) << 20));
        int64_t got = fileReadFully(file_, out, part);
        if (got != int64_t(part)) {
            // A file that became shorter while it was read.
            positionKnown_ = false;
            return false;
        }
        out += part;
        n -= part;
        position_ += part;
    }
    return true;
}

bool CrcTrackingSource::read(uint64_t offset, uint8_t* out, size_t n) {
    if (!inner_.read(offset, out, n)) return false;
    // Only bytes that extend the covered range count. With crcAt_ at 100, reading 50 bytes from
    // offset 80 skips 20 and adds 30; a read starting at 101 adds nothing.
    if (offset <= crcAt_ && crcAt_ < offset + n) {
        const size_t skip = size_t(crcAt_ - offset);
        crc_ = crc32Update(crc_, out + skip, n - skip);
        crcAt_ = offset + n;
        if (onProgress) onProgress(n - skip);
    }
    return true;
}

bool CrcTrackingSource::finish(uint32_t& crc) {
    std::vector<uint8_t> chunk;
    while (crcAt_ < size()) {
        chunk.resize(size_t(std::min<uint64_t>(size() - crcAt_, size_t(1) << 20)));
        if (!read(crcAt_, chunk.data(), chunk.size())) return false;
    }
    crc = crc_;
    return true;
}

}  // namespace zbx
