// Per channel and block: the predictor and Rice procedure that code the
// channel's samples in the fewest bits.
#pragma once

#include <cstdint>
#include <vector>

#include "writer/audio_lpc.h"
#include "writer/audio_stream.h"
#include "writer/bit_writer.h"

namespace zbx {

struct ChannelPlan {
    bool lpc = false;
    uint32_t fixedPredictor = 0;
    QuantisedLpc quantised;
    bool residualFilter = false;
    bool adaptiveRice = false;
    uint32_t riceK = 0;
    uint64_t bits = ~uint64_t(0);  // parameters and residuals
    std::vector<int32_t> residuals;
};

ChannelPlan planChannel(const int32_t* samples, uint32_t n, const AudioStreamOptions& options);
void writeChannel(BitWriter& out, const ChannelPlan& plan, uint32_t n);

}  // namespace zbx
