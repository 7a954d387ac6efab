// The method 1 to 4 compressor with its knobs exposed for tests and
// benchmarks (makeLzEncoder in encoder.h chooses them from the settings).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "writer/encoder.h"
#include "writer/filter_encoders.h"
#include "writer/lz_block_writer.h"
#include "writer/lz_parser.h"

namespace zbx {

struct LzEncoderTuning {
    LzParseOptions parse;
    LzBlockOptions block;
    uint32_t blockOps = 32767;  // symbols per LZ block, 1..32767
    // Multimedia blocks over the whole entry with these settings (tests).
    std::optional<MultimediaParams> multimedia;
    uint32_t multimediaLength = 32767;  // bytes per multimedia block
    // A filter header chosen by the caller instead of by content.
    std::optional<FilterSettings> filter;
    LzBlockUsage* usage = nullptr;  // filled when set
};

// Parse and block settings for a method (1..4) and level (1..9).
LzEncoderTuning lzTuningFor(uint32_t method, int level);
// Window chosen for a method and level when the settings give none.
uint32_t lzDefaultWindow(uint32_t method, int level);

std::unique_ptr<EntryEncoder> makeLzEncoderTuned(const EncoderSettings& settings,
                                                 const LzEncoderTuning& tuning, std::string& error);

// The lines `zobrix create --help` prints about methods 1 to 4.
const char* lzEncoderHelpText();

}  // namespace zbx
