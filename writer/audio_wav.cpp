#include "writer/audio_wav.h"

#include <cstring>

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

}  // namespace

bool parseWav(const uint8_t* data, size_t size, WavLayout& layout) {
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 ||
        std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    size_t at = 12;
    while (size - at >= 8) {
        const uint8_t* chunk = data + at;
        uint64_t length = le32(chunk + 4);
        size_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || length > size - body) return false;
            const uint8_t* f = data + body;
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
            if (blockAlign != layout.channels * layout.bitsPerSample / 8) return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return false;
            uint64_t available = size - body;
            if (length > available) length = available;  // cut-off recordings
            uint64_t frame = uint64_t(layout.channels) * (layout.bitsPerSample / 8);
            layout.sampleOffset = body;
            layout.sampleBytes = size_t(length - length % frame);
            // The stream keeps sizes in 32 bits.
            return layout.sampleBytes <= 0x7FFFFFFFu && body <= 0x7FFFFFFFu;
        }
        uint64_t next = uint64_t(body) + length + (length & 1);
        if (next > size) return false;
        at = size_t(next);
    }
    return false;
}

bool looksLikeWav(const uint8_t* data, size_t size) {
    WavLayout layout;
    return parseWav(data, size, layout);
}

}  // namespace zbx
