// What a decoder needs from the engine. The engine (ArchiveInput, the
// extraction loop) implements these; decoders never include engine headers
// beyond engine_types.h, so the decoder library does not depend on the engine.
#pragma once

#include <cstdint>

#include "common/engine_link.h"

namespace zbx {

class BitInput;

// Everything a decoder object is linked to at creation.
struct DecoderLink {
    EngineLink* engine;
    EntryDecodeState* state;
    BitInput* bits;  // owned by ArchiveInput, reads through a PackedSource
};

}  // namespace zbx
