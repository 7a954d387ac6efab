// Method 6 decoder on arbitrary input: one or two entries of one pass (the
// second may continue the first one's model), with or without a filter
// header. Input: flags (bit 0 filter header, bit 1 second entry), two 16-bit
// unpacked sizes in units of 4 bytes, a 16-bit split offset, then the packed
// bytes of the first entry up to the split and of the second after it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoders/bit_input.h"
#include "decoders/decoder_api.h"
#include "decoders/ppmd_decoder.h"
#include "fuzz/fuzz_decoder_link.h"

namespace {

using namespace zbx;

using Source = fuzz::MemorySource;
using Engine = fuzz::QuietEngine;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    const uint32_t flags = data[0];
    const uint32_t size1 = (data[1] | data[2] << 8) * 4u;
    const uint32_t size2 = (data[3] | data[4] << 8) * 4u;
    size_t split = data[5] | data[6] << 8;
    data += 7;
    size -= 7;
    if (split > size) split = size;

    static Source source;
    static BitInput bits(&source);
    Engine engine;
    EntryDecodeState state{};
    DecoderLink link{&engine, &state, &bits};
    PpmdDecoder* decoder = createPpmdDecoder(link);
    if (!decoder) return 0;

    const uint8_t* parts[2] = {data, data + split};
    const size_t lengths[2] = {split, size - split};
    const uint32_t sizes[2] = {size1, size2};
    const int entries = (flags & 2) ? 2 : 1;
    for (int i = 0; i < entries; ++i) {
        source.data = parts[i];
        source.size = lengths[i];
        source.pos = 0;
        engine.code = kOk;
        state = EntryDecodeState{};
        state.crc = 0xFFFFFFFFu;
        state.unpackedSize = sizes[i];
        state.x86FileSize = static_cast<int32_t>(sizes[i]);
        decodePpmd(decoder, flags & 1, 0);
    }
    destroyPpmdDecoder(decoder);
    return 0;
}
