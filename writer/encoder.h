// The archive writer's view of the compressor families. One encoder object
// compresses the entries of one archive in order; in a solid archive an entry
// continues the window and models of the one before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writer/entry_stream.h"

namespace zbx {

enum class FilterChoice { kAuto, kNone, kDelta, kImage, kX86 };

struct EncoderSettings {
    uint32_t method = 4;      // 1..7 (0 is stored, handled by the writer)
    int level = 5;            // 1 fastest .. 9 best
    uint32_t windowSize = 0;  // bytes, power of two; 0 = the family's default for the level
    FilterChoice filter = FilterChoice::kAuto;
    uint32_t ppmOrder = 0;      // method 6; 0 = default for the level
    uint32_t ppmMemoryMiB = 0;  // method 6; 0 = default for the level
    bool solid = false;
};

struct EncodedEntry {
    std::vector<uint8_t> packed;  // the entry's packed stream (encode() only)
    uint32_t method = 0;          // method number written to the file header
    uint32_t windowSelector = 0;  // bits 8..11 of the file header flags
    bool hasFilterHeader = false;
    // Set when the method's stored CRC is not the CRC of the file's bytes
    // (method 5: its 18-byte stream header, then the file's bytes).
    bool hasStoredCrc = false;
    uint32_t storedCrc = 0;
};

class EntryEncoder {
  public:
    virtual ~EntryEncoder() = default;
    // Compresses one entry from `source` into `sink`; out gets everything but
    // the packed bytes. `name` helps content detection (extension);
    // `continueState` asks to continue the previous entry's state (solid).
    // Returns false with `error` set when the entry cannot be encoded.
    virtual bool encodeStream(EntrySource& source, const std::string& name, bool continueState,
                              PackedSink& sink, EncodedEntry& out, std::string& error) = 0;
    // The same for an entry in memory, its packed bytes into out.packed.
    bool encode(const uint8_t* data, size_t size, const std::string& name, bool continueState,
                EncodedEntry& out, std::string& error) {
        MemoryEntrySource source(data, size);
        VectorSink sink;
        if (!encodeStream(source, name, continueState, sink, out, error)) return false;
        out.packed = std::move(sink.bytes);
        return true;
    }
};

// Families. Each returns null for settings it cannot serve (error says why).
std::unique_ptr<EntryEncoder> makeLzEncoder(const EncoderSettings& settings, std::string& error);
std::unique_ptr<EntryEncoder> makeAudioEncoder(const EncoderSettings& settings, std::string& error);
std::unique_ptr<EntryEncoder> makePpmdEncoder(const EncoderSettings& settings, std::string& error);
std::unique_ptr<EntryEncoder> makeRangeLzEncoder(const EncoderSettings& settings,
                                                 std::string& error);

// Picks the family by settings.method.
std::unique_ptr<EntryEncoder> makeEncoder(const EncoderSettings& settings, std::string& error);

}  // namespace zbx
