// Memory input and a quiet engine for the fuzz targets that drive one
// decoder without the archive engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/engine_link.h"

namespace zbx::fuzz {

class MemorySource : public PackedSource {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    // When set, packedLeft goes down with every byte read, as in the engine.
    EntryDecodeState* state = nullptr;
    // Beyond the data the buffer reads as zeros instead of what it held.
    bool zeroFill = false;

    int32_t read(uint8_t* buffer, uint32_t n) override {
        size_t left = size - pos;
        uint32_t count = static_cast<uint32_t>(left < n ? left : n);
        if (count) std::memcpy(buffer, data + pos, count);
        if (zeroFill) std::memset(buffer + count, 0, n - count);
        pos += count;
        if (state) state->packedLeft -= count < state->packedLeft ? count : state->packedLeft;
        return static_cast<int32_t>(count);
    }
};

// Keeps the first error; never stops on progress; nothing goes to a file
// unless `writes` is set (the target captures the output then).
class QuietEngine : public EngineLink {
public:
    EngineError code = kOk;
    bool writes = false;

    EngineError error() const override { return code; }
    void setError(EngineError c) override {
        if (code == kOk) code = c;
    }
    int reportProgress() override { return 1; }
    bool noWrite() const override { return !writes; }
    FileHandle outputFile() const override { return kInvalidFile; }
};

}  // namespace zbx::fuzz
