// Method-5 stream writer: the 18-byte header, lead bytes, the coded samples
// and trail bytes. The knobs beyond `level` let tests reach every feature of
// the format, including those the search would rarely pick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/entry_stream.h"

namespace zbx {

struct AudioStreamOptions {
    int level = 5;                   // search effort 1..9
    uint32_t blockFrames = 4608;     // frames per block, 1..4608 (the last may be shorter)
    bool independentStereo = false;  // audioFlags bit 0
    int stereoMode = -1;             // 0..3 forces a mode, -1 searches
    int fixedPredictor = -1;         // 0..4 forces that predictor (no LPC)
    int lpcOrder = 0;                // 1..32 forces LPC of this order
    int lpcPrecision = 0;            // with lpcOrder: coefficient bits 2..16 (0 = 15)
    int residualFilter = -1;         // with lpcOrder: 0 or 1 forces it
    int rice = -1;                   // 0 fixed, 1 adaptive, -1 smaller
};

// Where the stream's parts lie in one source: the lead bytes from its start,
// then the samples, then the trail bytes.
struct AudioStreamLayout {
    uint64_t leadBytes = 0;
    uint64_t sampleBytes = 0;
    uint64_t trailBytes = 0;
    uint32_t channels = 1;
    uint32_t bitsPerSample = 8;
};

// False when the sizes do not fit the stream's 32-bit fields or the samples
// are not whole frames of a codable width.
bool audioStreamCodable(const AudioStreamLayout& layout);

enum class AudioStreamResult { kWritten, kNotCodable, kReadFailed, kSinkFailed };

struct AudioStreamSummary {
    uint8_t header[18] = {};
    uint32_t storedCrc = 0;  // over the header, then every byte of the source
};

// Reads `source` front to back once, in pieces of whole blocks, and hands the
// packed bytes to `sink` as they are made: memory stays at a piece and the
// models, whatever the size. After kReadFailed or kSinkFailed the sink may
// hold part of the stream.
AudioStreamResult writeAudioStream(EntrySource& source, const AudioStreamLayout& layout,
                                   const AudioStreamOptions& options, PackedSink& sink,
                                   AudioStreamSummary& out);

// The same for parts in memory.
struct AudioSamples {
    const uint8_t* data = nullptr;  // sampleBytes of interleaved PCM
    size_t sampleBytes = 0;
    uint32_t channels = 1;
    uint32_t bitsPerSample = 16;
};

struct AudioStream {
    std::vector<uint8_t> packed;
    uint8_t header[18] = {};
};

// lead/trail are copied unchanged. Returns false when the layout is not
// codable.
bool writeAudioStream(const uint8_t* lead, size_t leadSize, const AudioSamples& samples,
                      const uint8_t* trail, size_t trailSize, const AudioStreamOptions& options,
                      AudioStream& out);

}  // namespace zbx
