// Interfaces through which the engine lends itself to the decoders and the
// signature check. Header only; those libraries do not link the engine.
#pragma once

#include <cstdint>

#include "engine/engine_types.h"
#include "engine/files/file_services.h"

namespace zbx {

// Reader of an entry's packed bytes (ArchiveInput::read): 0..n bytes, or -1
// when a needed next volume cannot be opened (the engine's error says why).
class PackedSource {
public:
    virtual int32_t read(uint8_t* buffer, uint32_t n) = 0;

protected:
    ~PackedSource() = default;
};

// Progress and error reporting of the engine.
class EngineLink {
public:
    virtual EngineError error() const = 0;
    virtual void setError(EngineError code) = 0;
    // 1 go on, 0 stop (the engine has then set 28001).
    virtual int reportProgress() = 0;
    // The entry is decoded and checked but not written.
    virtual bool noWrite() const = 0;
    // The output file of the current entry.
    virtual FileHandle outputFile() const = 0;

protected:
    ~EngineLink() = default;
};

}  // namespace zbx
