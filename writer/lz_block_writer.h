// Writes LZ blocks and multimedia blocks of the method 1 to 4 stream, with
// the table choices that make each block smallest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoders/lz_format.h"
#include "writer/bit_writer.h"
#include "writer/lz_ops.h"

namespace zbx {

struct LzBlockOptions {
    bool tryTwoTables = true;
    bool tryLowDistTable = true;
    bool tryByDifferences = true;
    bool allThresholds = false;  // try every threshold instead of a few
    // Tests: -1 lets the writer choose, 0 or 1 forces.
    int forceTwoTables = -1;
    int forceThreshold = -1;
    int forceLowDistTable = -1;
    int forceByDifferences = -1;
    bool countZero = false;        // write 0 as the symbol count (a block to the entry's end)
    bool longFormFrom257 = false;  // symbol 310 (and rep length symbol 24) from length 257
};

// What the blocks used, for tests that must see a form exercised.
struct LzBlockUsage {
    std::array<uint64_t, kMainSymbols> symbols{};
    uint64_t repLength24 = 0;
    uint64_t twoTableBlocks = 0;
    uint64_t lowDistBlocks = 0;
    uint64_t byDifferenceBlocks = 0;
    uint64_t preCodeBlocks = 0;
    uint64_t multimediaBlocks = 0;
    uint64_t zeroCountBlocks = 0;
};

void writeLzBlock(BitWriter& out, const LzOp* ops, size_t count, const DistanceClass& dc,
                  const LzBlockOptions& options, LzBlockUsage* usage);

struct MultimediaParams {
    uint32_t wordSamples = 0;     // 1: 16-bit samples
    uint32_t firstPredictor = 0;  // 0..7
    uint32_t deltaChannels = 1;   // 1..4, byte samples
    uint32_t codedChannels = 1;   // 1..4
};

// One multimedia block of up to 32,767 bytes (the window's bytes); false (nothing
// written) when the first predictor cannot produce them (5..7 give zeros).
bool writeMultimediaBlock(BitWriter& out, const uint8_t* bytes, uint32_t length,
                          const MultimediaParams& params, LzBlockUsage* usage);

}  // namespace zbx
