// The decoders of a pass, each made when an entry first needs it: the later
// entries of a solid archive go on with its window and model.
#pragma once

#include <cstdint>

#include "decoders/decoder_api.h"
#include "engine/block_flags.h"
#include "common/engine_types.h"

namespace zbx {

class DecoderSet {
  public:
    DecoderSet() = default;
    DecoderSet(const DecoderSet&) = delete;
    DecoderSet& operator=(const DecoderSet&) = delete;
    ~DecoderSet() { release(); }

    // Decodes one entry of methods 1 to 7 (the outcome is in the engine's
    // error); returns what the set itself fails with: no memory for the
    // decoder, a method it does not know, else 0.
    EngineError decode(const FileEntry& entry, const DecoderLink& link);
    void release();

  private:
    LzDecoder* lz_ = nullptr;
    RangeLzDecoder* rangeLz_ = nullptr;
    PpmdDecoder* ppmd_ = nullptr;
    AudioDecoder* audio_ = nullptr;
};

}  // namespace zbx
