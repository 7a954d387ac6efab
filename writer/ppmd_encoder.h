// Method 6 compressor (PPMd var.I). makePpmdEncoder in encoder.h builds it.
#pragma once

#include <cstdint>

#include "decoders/ppmd_model.h"
#include "writer/encoder.h"

namespace zbx {

struct PpmSettings {
    uint32_t order;
    uint32_t memoryMiB;
};

// Order and model memory for a compression level 1..9.
PpmSettings ppmSettingsForLevel(int level);
// Memory for a stand-alone entry of `size` bytes at `order`, at most `levelMiB`.
uint32_t ppmMemoryFor(uint32_t levelMiB, uint32_t order, uint64_t size);

class PpmdEncoder : public EntryEncoder {
  public:
    explicit PpmdEncoder(const EncoderSettings& settings);
    bool encodeStream(EntrySource& source, const std::string& name, bool continueState,
                      PackedSink& sink, EncodedEntry& out, std::string& error) override;

    uint32_t order() const { return order_; }

  private:
    EncoderSettings settings_;
    PpmdModel model_;
    uint32_t order_ = 6;
    uint32_t memoryMiB_ = 16;
    bool memoryGiven_ = false;
    bool started_ = false;
};

}  // namespace zbx
