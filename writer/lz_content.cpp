/*
 * Picks a content kind from an entry's first bytes, and for programs also from its name. WAV audio
 * is tried first, then BMP, then executables; the first match wins and anything else stays plain.
 * The size may be that of a prefix of the entry, so a header that runs past it is not recognised.
 */
#include "writer/lz_content.h"

#include <algorithm>
#include <cstring>

namespace zbx {
namespace {

uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t le32(const uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}

// Only the name is folded to lower case, so the suffix must be given in lower case.
bool endsWith(const std::string& name, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[name.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

bool findWaveData(const uint8_t* data, size_t size, ContentInfo& info) {
    if (size < 44 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= size) {
        uint32_t chunk = le32(data + at + 4);
        if (std::memcmp(data + at, "fmt ", 4) == 0 && chunk >= 16 && at + 8 + 16 <= size) {
            const uint8_t* f = data + at + 8;
            uint32_t format = le16(f);
            info.channels = le16(f + 2);
            info.bitsPerSample = le16(f + 14);
            haveFormat = (format == 1 || format == 0xFFFE) &&
                         (info.bitsPerSample == 8 || info.bitsPerSample == 16) &&
                         info.channels >= 1 && info.channels <= 4;
        } else if (std::memcmp(data + at, "data", 4) == 0) {
            if (!haveFormat) return false;
            info.dataOffset = uint32_t(at + 8);
            return true;
        }
        // Chunks are padded to even sizes, so one of 5 bytes takes 8 + 5 + 1 = 14; a 16-byte fmt
        // chunk at 12 puts the next one at 36.
        at += 8 + uint64_t(chunk) + (chunk & 1);
    }
    return false;
}

bool findBitmap(const uint8_t* data, size_t size, ContentInfo& info) {
    if (size < 54 || data[0] != 'B' || data[1] != 'M') return false;
    uint32_t offset = le32(data + 10);
    uint32_t headerSize = le32(data + 14);
    if (headerSize < 40 || offset >= size) return false;
    int32_t width = int32_t(le32(data + 18));
    uint32_t bits = le16(data + 28);
    uint32_t compression = le32(data + 30);
    if (bits != 24 || compression != 0 || width <= 0 || width > (1 << 24)) return false;
    info.dataOffset = offset;
    info.width = uint32_t(width);
    // A width of 5 has 15 bytes of pixels and a stride of 16. The width limit above keeps 3 x
    // width within 32 bits.
    info.rowStride = (info.width * 3 + 3) & ~3u;
    return true;
}

}  // namespace

ContentInfo detectContent(const uint8_t* data, size_t size, const std::string& name) {
    ContentInfo info;
    if (findWaveData(data, size, info)) {
        info.kind = ContentInfo::kAudio;
        return info;
    }
    // A failed wave search may already have set channels and bits per sample, so they are cleared.
    info = ContentInfo{};
    if (findBitmap(data, size, info)) {
        info.kind = ContentInfo::kBitmap;
        return info;
    }
    info = ContentInfo{};
    bool elf = size >= 20 &&
               std::memcmp(data,
                           "\x7F"
                           "ELF",
                           4) == 0 &&
               (le16(data + 18) == 3 || le16(data + 18) == 62);  // i386, x86-64
    bool pe = size >= 64 && data[0] == 'M' && data[1] == 'Z';
    if (elf || pe || endsWith(name, ".exe") || endsWith(name, ".dll") || endsWith(name, ".sys"))
        info.kind = ContentInfo::kExecutable;
    return info;
}

uint32_t imageFilterWidth(const ContentInfo& bitmap) {
    // A stride of 12 gives width 4; a stride of 16 gives 16, a filter row of 48 bytes or three
    // bitmap rows.
    return bitmap.rowStride % 3 == 0 ? bitmap.rowStride / 3 : bitmap.rowStride;
}

}  // namespace zbx
