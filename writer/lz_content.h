// Content detection for the method 1 to 4 writer: which filter or block kind
// suits an entry (x86 for executables, sample prediction for PCM audio, row
// prediction for 24-bit bitmaps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zbx {

struct ContentInfo {
    enum Kind { kPlain, kExecutable, kAudio, kBitmap } kind = kPlain;
    // Audio: PCM samples start at dataOffset.
    uint32_t dataOffset = 0;
    uint32_t bitsPerSample = 0;
    uint32_t channels = 0;
    // Bitmap: pixel rows start at dataOffset.
    uint32_t width = 0;
};

ContentInfo detectContent(const uint8_t* data, size_t size, const std::string& name);

}  // namespace zbx
