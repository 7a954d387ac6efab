// Method 6 compressor: the PPMd var.I model shared with the decoder, coded
// with the format's range coder (bottom bound 2^16). Stream: optional filter
// header, coder start, continueModel bit (+ 8 bits order, 10 bits memory in
// MiB), then one symbol per byte, then the coder's four flush bytes.
#include "writer/ppmd_encoder.h"

#include <algorithm>

#include "decoders/ppmd_decoder.h"
#include "decoders/ppmd_coding.h"
#include "writer/bit_writer.h"
#include "writer/entry_reader.h"
#include "writer/filter_choice.h"
#include "writer/filter_encoders.h"
#include "writer/lz_content.h"
#include "writer/range_encoder.h"

namespace zbx {

PpmSettings ppmSettingsForLevel(int level) {
    level = std::clamp(level, 1, 9);
    // Higher orders pay on text but need far more model memory per input
    // byte before the model has to restart.
    static const PpmSettings table[9] = {
        {4, 16}, {4, 32}, {5, 32}, {6, 64}, {6, 128}, {8, 128}, {8, 192}, {12, 192}, {16, 256},
    };
    return table[level - 1];
}

uint32_t ppmMemoryFor(uint32_t levelMiB, uint32_t order, uint64_t size) {
    // Measured on text: about 8 bytes of model per input byte keep orders
    // up to 6 from restarting, 16 up to order 8 and 32 above.
    uint64_t perByte = order <= 6 ? 8 : order <= 8 ? 16 : 32;
    uint64_t needed = size * perByte / (1u << 20) + 1;
    return static_cast<uint32_t>(std::clamp<uint64_t>(needed, 1, levelMiB));
}

PpmdEncoder::PpmdEncoder(const EncoderSettings& settings) : settings_(settings) {
    PpmSettings chosen = ppmSettingsForLevel(settings.level);
    order_ = settings.ppmOrder ? settings.ppmOrder : chosen.order;
    memoryMiB_ = settings.ppmMemoryMiB ? settings.ppmMemoryMiB : chosen.memoryMiB;
    memoryGiven_ = settings.ppmMemoryMiB != 0;
}

bool PpmdEncoder::encodeStream(EntrySource& source, const std::string& name, bool continueState,
                              PackedSink& sink, EncodedEntry& out, std::string& error) {
    const uint64_t size = source.size();
    FilterSettings filterSettings;
    bool header = chooseOutputFilter(source, name, settings_.filter, filterSettings,
                                     imageTrialPacker(settings_, [](const EncoderSettings& trial) {
                                         return std::make_unique<PpmdEncoder>(trial);
                                     }));
    // The decoder filters chunk by chunk from the entry's start; an entry the
    // x86 transform cannot represent goes unfiltered.
    if (header && !filterRepresents(source, filterSettings, 0, PpmdDecoder::kChunkSize))
        header = false;
    if (!header) filterSettings = FilterSettings();

    BitWriter bits;
    if (header) writeFilterHeader(bits, filterSettings);
    RangeEncoderT<1u << 16> range(&bits);
    range.start();
    if (continueState && started_) {
        range.directBits(1, 1);
    } else {
        uint32_t memory = memoryMiB_;
        // Later entries of a solid archive may need the room, so only a
        // stand-alone entry sizes the arena to itself.
        if (!memoryGiven_ && !settings_.solid) memory = ppmMemoryFor(memoryMiB_, order_, size);
        range.directBits(0, 1);
        range.directBits(order_, 8);
        range.directBits(memory, 10);
        if (!model_.allocate(memory << 20)) {
            started_ = false;
            error = "not enough memory for the method 6 model";
            return false;
        }
        model_.start(order_);
        started_ = true;
    }
    EntryReader reader(source, filterSettings, 0, PpmdDecoder::kChunkSize);
    std::vector<uint8_t> chunk(size_t(1) << 20);
    for (uint64_t left = size; left > 0;) {
        size_t n = size_t(std::min<uint64_t>(left, chunk.size()));
        if (!reader.read(chunk.data(), n)) {
            error = "cannot read the entry's data";
            return false;
        }
        for (size_t i = 0; i < n; ++i) ppmdEncodeSymbol(model_, range, chunk[i]);
        left -= n;
        if (!bits.drainTo(sink)) {
            error = "cannot keep the packed data";
            return false;
        }
    }
    range.flush();
    std::vector<uint8_t> rest = bits.finish();
    if (!sink.write(rest.data(), rest.size())) {
        error = "cannot keep the packed data";
        return false;
    }

    out.method = 6;
    out.windowSelector = 0;
    out.hasFilterHeader = header;
    return true;
}

std::unique_ptr<EntryEncoder> makePpmdEncoder(const EncoderSettings& settings, std::string& error) {
    if (settings.ppmOrder != 0 && (settings.ppmOrder < 2 || settings.ppmOrder > 255)) {
        error = "method 6 order must be 2 to 255";
        return nullptr;
    }
    if (settings.ppmMemoryMiB > 1023) {
        error = "method 6 memory must be 1 to 1023 MiB";
        return nullptr;
    }
    return std::make_unique<PpmdEncoder>(settings);
}

}  // namespace zbx
