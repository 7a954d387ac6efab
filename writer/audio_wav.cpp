/*
 * Walks the chunk list of a WAV source up to its samples and reports where they lie and in what
 * shape. The parseWav over an EntrySource does the work and pulls headers through a WindowReader;
 * the in-memory overload wraps its bytes in a source, and looksLikeWav runs that and drops the
 * layout. The format chunk must come before the data chunk, because the frame size is needed to
 * trim the samples. After false the layout may already hold format fields.
 */
#include "writer/audio_wav.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zbx {
namespace {

uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t le32(const uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}

constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatExtensible = 0xFFFE;
// The stream keeps sizes in 32 bits (signed for the lead bytes).
constexpr uint64_t kLargestPart = 0x7FFFFFFFu;

// The chunk headers through one buffered window: a file of many small
// chunks costs one read per window, not one per chunk.
class WindowReader {
  public:
    explicit WindowReader(EntrySource& source) : source_(source) {}
    // n (at most kWindow) bytes at offset; null when they are not there.
    const uint8_t* at(uint64_t offset, size_t n) {
        // The first test keeps the subtraction from wrapping. A returned pointer lasts only until
        // a later call refills the buffer.
        if (offset >= start_ && offset - start_ + n <= buffer_.size())
            return buffer_.data() + (offset - start_);
        const uint64_t size = source_.size();
        if (offset > size || n > size - offset) return nullptr;
        // The window starts at the requested offset and is cut at the end of the source; the check
        // above ensures it still holds n bytes.
        buffer_.resize(size_t(std::min<uint64_t>(kWindow, size - offset)));
        if (!source_.read(offset, buffer_.data(), buffer_.size())) {
            // The contents are in doubt after a failed read, so an empty buffer keeps later calls
            // from being answered out of it.
            buffer_.clear();
            return nullptr;
        }
        start_ = offset;
        return buffer_.data();
    }

  private:
    static constexpr size_t kWindow = size_t(64) << 10;
    EntrySource& source_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;
};

}  // namespace

bool parseWav(EntrySource& source, WavLayout& layout) {
    const uint64_t size = source.size();
    WindowReader reader(source);
    const uint8_t* head = reader.at(0, 12);
    if (!head || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    uint64_t at = 12;
    // at never exceeds size (12 bytes were read, and next is checked below), so the subtraction
    // cannot wrap.
    while (size - at >= 8) {
        uint64_t body = at + 8;
        // Samples starting there could not be coded; stop looking.
        if (body > kLargestPart) return false;
        const uint8_t* chunk = reader.at(at, 8);
        if (!chunk) return false;
        // Copied out now, since the next call to at() may refill the window that chunk points
        // into.
        uint64_t length = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || length > size - body) return false;
            const uint8_t* f = reader.at(body, size_t(std::min<uint64_t>(length, 40)));
            if (!f) return false;
            uint32_t tag = le16(f);
            if (tag == kFormatExtensible) {
                // The sub-format GUID starts with the plain format tag.
                if (length < 40 || le16(f + 24) != kFormatPcm) return false;
            } else if (tag != kFormatPcm) {
                return false;
            }
            layout.channels = le16(f + 2);
            layout.sampleRate = le32(f + 4);
            layout.bitsPerSample = le16(f + 14);
            uint32_t blockAlign = le16(f + 12);
            if (layout.channels < 1 || layout.channels > 32) return false;
            if (layout.bitsPerSample != 8 && layout.bitsPerSample != 16) return false;
            // For example, 2 channels of 16 bits need a blockAlign of 2 * 16 / 8 = 4.
            if (blockAlign != layout.channels * layout.bitsPerSample / 8) return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return false;
            uint64_t available = size - body;
            if (length > available) length = available;  // cut-off recordings
            uint64_t frame = uint64_t(layout.channels) * (layout.bitsPerSample / 8);
            // With 4-byte frames a length of 1003 gives 1000. The format checks ensure that frame
            // is not zero.
            uint64_t sampleBytes = length - length % frame;
            if (sampleBytes > kLargestPart) return false;
            layout.sampleOffset = size_t(body);
            layout.sampleBytes = size_t(sampleBytes);
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes moves on by 6.
        uint64_t next = body + length + (length & 1);
        if (next > size) return false;
        at = next;
    }
    return false;
}

bool parseWav(const uint8_t* data, size_t size, WavLayout& layout) {
    if (!data) return false;
    MemoryEntrySource source(data, size);
    return parseWav(source, layout);
}

bool looksLikeWav(const uint8_t* data, size_t size) {
    WavLayout layout;
    return parseWav(data, size, layout);
}

}  // namespace zbx
