// Method 7 decoder on arbitrary input: one or two entries of one pass (the
// second may continue the first one's window and models), with or without a
// filter header. Input: flags (bit 0 filter header, bit 1 second entry, bit 2
// the second continues, bits 4-5 window 32 KiB << n), two 16-bit unpacked
// sizes in units of 4 bytes, a 16-bit split offset, then the packed bytes of
// the first entry up to the split and of the second after it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoders/bit_input.h"
#include "decoders/decoder_api.h"
#include "decoders/range_lz_decoder.h"
#include "fuzz/fuzz_decoder_link.h"

namespace {

using namespace zbx;

using Source = fuzz::MemorySource;
using Engine = fuzz::QuietEngine;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    const uint32_t flags = data[0];
    const uint32_t size1 = data[1] | data[2] << 8;
    const uint32_t size2 = data[3] | data[4] << 8;
    size_t split = data[5] | data[6] << 8;
    const uint32_t window = 32768u << ((flags >> 4) & 3);
    data += 7;
    size -= 7;
    if (split > size) split = size;

    static Source source;
    static BitInput bits(&source);
    static Engine engine;
    static EntryDecodeState state{};
    static RangeLzDecoder* decoder = [] {
        DecoderLink link{&engine, &state, &bits};
        return createRangeLzDecoder(link);
    }();
    if (!decoder) return 0;

    auto entry = [&](const uint8_t* packed, size_t packedSize, uint32_t unpacked, bool continued) {
        source.data = packed;
        source.size = packedSize;
        source.pos = 0;
        engine.code = kOk;
        std::memset(&state, 0, sizeof state);
        state.crc = 0xFFFFFFFFu;
        state.unpackedSize = unpacked;
        state.packedLeft = packedSize;
        state.writeLeft = unpacked;
        state.x86FileSize = int32_t(unpacked);
        decodeRangeLz(decoder, flags & 1, continued, window);
    };
    entry(data, split, size1, false);
    if (flags & 2) entry(data + split, size - split, size2, (flags & 4) != 0);
    return 0;
}
