// Output filters on arbitrary input. The input starts with a filter header
// (read by the decoder's reader), then one byte that sets the window (32 KiB
// << (b & 3)) and the start position inside it (b >> 2, in 1 KiB units); the
// rest is entry data. Two properties: the decoder's filters never touch memory
// outside a piece, and the writer's forward transform over the same pieces
// followed by the decoder's filters gives the data back whenever the writer
// accepts it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decoders/bit_input.h"
#include "decoders/output_filters.h"
#include "fuzz/fuzz_decoder_link.h"
#include "writer/filter_encoders.h"

namespace {

using namespace zbx;

using Source = fuzz::MemorySource;
using Engine = fuzz::QuietEngine;

// Header length the reader takes for the flags in the first two bytes.
size_t headerLength(const uint8_t* data, size_t size) {
    if (size < 2) return size;
    uint32_t flags = data[0] | data[1] << 8;
    size_t n = 2 + ((flags & kFilterDelta) ? 6 : 0) + ((flags & kFilterImage) ? 17 : 0);
    return n < size ? n : size;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::vector<uint8_t> undo(const std::vector<uint8_t>& stored, const uint8_t* header,
                          size_t headerSize, uint32_t start, uint32_t window) {
    // The reader takes stream bytes in the order 3, 2, 1, 0 of each word.
    std::vector<uint8_t> packed((headerSize + 3) / 4 * 4 + 8, 0);
    for (size_t i = 0; i < headerSize; ++i) packed[i / 4 * 4 + 3 - i % 4] = header[i];
    Source source;
    source.zeroFill = true;
    source.data = packed.data();
    source.size = packed.size();
    auto bits = std::make_unique<BitInput>(&source);
    bits->startBits();
    Engine engine;
    EntryDecodeState state{};
    state.x86FileSize = int32_t(uint32_t(stored.size()));
    auto filters = std::make_unique<OutputFilters>();
    filters->clearForEntry();
    filters->readHeader(*bits, engine, state);
    std::vector<uint8_t> result;
    std::vector<uint8_t> output(window);
    size_t done = 0;
    uint32_t pos = start;
    while (done < stored.size()) {
        uint32_t n = uint32_t(std::min<size_t>(stored.size() - done, window - pos));
        // A copy of exactly the piece, so a read past its end is caught.
        std::vector<uint8_t> piece(stored.begin() + done, stored.begin() + done + n);
        const uint8_t* out = filters->apply(piece.data(), n, output.data(), state);
        result.insert(result.end(), out, out + n);
        done += n;
        pos = 0;
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t header = headerLength(data, size);
    if (header + 1 > size) return 0;
    const uint8_t place = data[header];
    const uint32_t window = 32768u << (place & 3);
    const uint32_t start = (uint32_t(place >> 2) << 10) & (window - 1);
    std::vector<uint8_t> entry(data + header + 1, data + size);

    // Decoder side on raw input.
    undo(entry, data, header, start, window);

    // Writer and decoder agree, for the filter settings this header describes.
    if (header < 2) return 0;
    FilterSettings filterSettings;
    filterSettings.flags = data[0] | data[1] << 8;
    size_t at = 2;
    if (filterSettings.flags & kFilterDelta) {
        if (header < at + 6) return 0;
        filterSettings.deltaType = data[at];
        filterSettings.channels = data[at + 1];
        filterSettings.prefixLength = le32(data + at + 2);
        at += 6;
    }
    if (filterSettings.flags & kFilterImage) {
        if (header < at + 17) return 0;
        filterSettings.prefixLength = le32(data + at);
        filterSettings.imageWidth = le32(data + at + 4);
        filterSettings.intervalStep = le32(data + at + 8);
        filterSettings.intervalMax = le32(data + at + 12);
        filterSettings.intervalGrow = data[at + 16];
    }
    if ((filterSettings.flags & kFilterDelta) && (filterSettings.flags & kFilterImage))
        return 0;  // one prefix field
    // A row stride of 0 makes "up" the byte being decoded (whatever the output
    // buffer holds there); the writer never uses it.
    if (!(filterSettings.flags & kFilterDelta) && (filterSettings.flags & kFilterImage) &&
        3u * filterSettings.imageWidth == 0)
        return 0;
    std::vector<uint8_t> stored;
    if (!filterForward(entry.data(), entry.size(), start, window, filterSettings, stored)) return 0;
    if (undo(stored, data, header, start, window) != entry) std::abort();
    return 0;
}
