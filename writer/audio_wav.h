// Finds the PCM samples of a WAV file: everything before them is kept as
// lead bytes, everything after as trail bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "writer/entry_stream.h"

namespace zbx {

struct WavLayout {
    size_t sampleOffset = 0;  // first sample byte (the lead bytes end here)
    size_t sampleBytes = 0;   // whole frames only; a broken last frame goes to the trail
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
};

// PCM (or extensible PCM) with 8 or 16 bits and 1 to 32 channels. Reads
// only the chunk headers and the format chunk, so a file need not be held.
bool parseWav(EntrySource& source, WavLayout& layout);
bool parseWav(const uint8_t* data, size_t size, WavLayout& layout);

// For the archive writer: true when method 5 can code the file's samples.
bool looksLikeWav(const uint8_t* data, size_t size);

}  // namespace zbx
