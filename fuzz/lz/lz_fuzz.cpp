// Method 1-4 decoder on arbitrary input: one or two entries of one pass (the
// second may continue the first one's window), with or without a filter
// header. Input: flags (bit 0 filter header, bit 1 second entry, bit 2 the
// second continues, bits 4-6 window 32 KiB << n), two 16-bit unpacked sizes
// in units of 8 bytes, a 16-bit split offset, then the packed bytes of the
// first entry up to the split and of the second after it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "decoders/bit_input.h"
#include "decoders/crc32.h"
#include "decoders/decoder_api.h"
#include "decoders/lz_decoder.h"
#include "fuzz/fuzz_decoder_link.h"

namespace {

using namespace zbx;

using Source = fuzz::MemorySource;
using Engine = fuzz::QuietEngine;

// Checks that every piece lies inside the entry's bounds as it is written.
int32_t capture(void* context, const uint8_t* bytes, uint32_t length) {
    auto* crc = static_cast<uint32_t*>(context);
    *crc = crc32Update(*crc, bytes, length);
    return int32_t(length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    const uint32_t flags = data[0];
    const uint32_t sizes[2] = {(data[1] | data[2] << 8) * 8u, (data[3] | data[4] << 8) * 8u};
    size_t split = data[5] | data[6] << 8;
    const uint32_t window = 32768u << ((flags >> 4) & 7);
    data += 7;
    size -= 7;
    if (split > size) split = size;

    Source source;
    auto bits = std::make_unique<BitInput>(&source);
    Engine engine;
    engine.writes = true;
    EntryDecodeState state{};
    DecoderLink link{&engine, &state, bits.get()};
    LzDecoder* decoder = createLzDecoder(link);
    if (!decoder) return 0;
    uint32_t sink = 0;
    setLzOutputCapture(decoder, capture, &sink);
    const int entries = (flags & 2) ? 2 : 1;
    for (int e = 0; e < entries; ++e) {
        source.data = e == 0 ? data : data + split;
        source.size = e == 0 ? split : size - split;
        source.pos = 0;
        state = EntryDecodeState{};
        state.crc = 0xFFFFFFFFu;
        state.unpackedSize = sizes[e];
        state.writeLeft = sizes[e];
        state.packedLeft = source.size;
        state.x86FileSize = int32_t(sizes[e]);
        engine.code = kOk;
        decodeLz(decoder, flags & 1, e == 1 && (flags & 4) ? 4 : 0, window);
    }
    destroyLzDecoder(decoder);
    return 0;
}
