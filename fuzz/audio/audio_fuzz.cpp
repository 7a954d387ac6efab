// Method 5 decoder on arbitrary packed streams, twice with one decoder
// object (the second entry reuses its channel objects and models). The
// lead, trail and sample sizes are capped below 64 KiB each so the fuzzer
// spends its time on the coding paths rather than on long runs of stale
// input. The decoder object lives across inputs, as it does across the
// entries of a pass, so building 8-bit models for many channels is paid once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoders/bit_input.h"
#include "decoders/decoder_api.h"
#include "fuzz/fuzz_decoder_link.h"

namespace {

using namespace zbx;

using Source = fuzz::MemorySource;
using Engine = fuzz::QuietEngine;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> packed(data, data + size);
    // Stream bytes come from each 32-bit word's top byte down: the high bytes
    // of the three sizes sit at file offsets 0/1, 4/5 and 8/9.
    for (size_t at : {0, 1, 4, 5, 8, 9})
        if (packed.size() > at) packed[at] = 0;
    static Source source;
    static BitInput bits(&source);
    static Engine engine;
    static EntryDecodeState state{};
    source.state = &state;
    static DecoderLink link{&engine, &state, &bits};
    static AudioDecoder* decoder = createAudioDecoder(link);
    if (!decoder) return 0;
    for (int entry = 0; entry < 2; ++entry) {
        source.data = packed.data();
        source.size = packed.size();
        source.pos = 0;
        engine.code = 0;
        state = EntryDecodeState{};
        state.crc = 0xFFFFFFFFu;
        state.packedLeft = packed.size();
        decodeAudio(decoder);
    }
    return 0;
}
