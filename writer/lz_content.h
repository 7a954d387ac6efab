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
    // Bitmap: pixel rows start at dataOffset; each row takes rowStride bytes
    // (3 x width rounded up to whole 4-byte words).
    uint32_t width = 0;
    uint32_t rowStride = 0;
};

ContentInfo detectContent(const uint8_t* data, size_t size, const std::string& name);

// The image filter's width for a bitmap: the filter's row is 3 x width bytes,
// so a padded row that is not a whole number of pixels is predicted from
// three rows up, where the same column lies exactly 3 x rowStride back.
uint32_t imageFilterWidth(const ContentInfo& bitmap);

}  // namespace zbx
