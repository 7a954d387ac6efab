// Whether the image filter makes a bitmap smaller. Row prediction suits
// photographs, but flat pictures such as screenshots pack far better as they
// are, where long matches repeat whole runs of pixels; the file type alone
// cannot tell them apart, so a sample is packed both ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "writer/encoder.h"
#include "writer/lz_content.h"

namespace zbx {

// The bytes the trial packs: the whole bitmap when it is small, else its
// header and bands of whole rows from the bottom, the top and between.
// False when the source cannot be read.
bool imageTrialSample(EntrySource& source, const ContentInfo& bitmap, std::vector<uint8_t>& sample);

// Packs a sample as a lone entry with the given filter choice, by the
// entry's own method and level; false when it cannot.
using ImageTrialPacker =
    std::function<bool(const std::vector<uint8_t>& sample, FilterChoice filter, size_t& packed)>;

// True when the sample packed with the image filter is smaller than without.
bool imageFilterPays(EntrySource& source, const ContentInfo& bitmap, const ImageTrialPacker& pack);

// A packer that runs a fresh encoder made by `make` from `settings`.
template <class Make>
ImageTrialPacker imageTrialPacker(const EncoderSettings& settings, Make make) {
    return
        [settings, make](const std::vector<uint8_t>& sample, FilterChoice filter, size_t& packed) {
            EncoderSettings trial = settings;
            trial.filter = filter;
            trial.solid = false;
            std::string error;
            EncodedEntry out;
            MemoryEntrySource source(sample.data(), sample.size());
            CountingSink sink;
            auto encoder = make(trial);
            if (!encoder || !encoder->encodeStream(source, "", false, sink, out, error))
                return false;
            packed = size_t(sink.count);
            return true;
        };
}

}  // namespace zbx
