// Writes the seed corpus of the method-5 fuzz target: small streams that
// reach every coding path (fixed, adaptive and LPC prediction, both Rice
// procedures, the stereo modes, 8-bit mono, stereo and multichannel).
//   audio_corpus fuzz/audio/corpus/fuzz_method5
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "writer/audio_stream.h"

using namespace zbx;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: audio_corpus DIR\n");
        return 2;
    }
    // One corpus file: `name` becomes the file name, and `frames` counts samples per channel.
    struct Seed {
        const char* name;
        uint32_t channels, bits, frames;
        AudioStreamOptions options;
    };
    // Sets six options and leaves the others at their defaults. A seed that needs another field,
    // such as residualFilter, fills in the struct itself.
    auto opt = [](int fixed, int order, int rice, int mode, uint32_t block, bool independent) {
        AudioStreamOptions o;
        o.fixedPredictor = fixed;
        o.lpcOrder = order;
        o.rice = rice;
        o.stereoMode = mode;
        o.blockFrames = block;
        o.independentStereo = independent;
        return o;
    };
    // Seeds with {} take the default options. The two with 0 frames produce no samples, so their
    // streams carry just the lead and trail bytes.
    const Seed seeds[] = {
        {"mono_search", 1, 16, 700, opt(-1, 0, -1, -1, 300, false)},
        {"fixed4_adaptive", 1, 16, 400, opt(4, 0, 1, -1, 4608, false)},
        {"fixed2_fixed_rice", 1, 16, 400, opt(2, 0, 0, -1, 4608, false)},
        {"lpc8_filter", 1, 16, 400,
         [] {
             AudioStreamOptions o;
             o.lpcOrder = 8;
             o.residualFilter = 1;
             return o;
         }()},
        {"lpc32", 1, 16, 300, opt(-1, 32, -1, -1, 4608, false)},
        {"stereo_mid_side", 2, 16, 300, opt(-1, 0, -1, 3, 100, false)},
        {"stereo_mode1", 2, 16, 300, opt(-1, 0, -1, 1, 4608, false)},
        {"stereo_mode2", 2, 16, 300, opt(-1, 0, -1, 2, 4608, false)},
        {"stereo_independent", 2, 16, 300, opt(-1, 0, -1, 3, 4608, true)},
        {"surround16", 6, 16, 100, opt(-1, 0, -1, -1, 4608, false)},
        {"mono8", 1, 8, 1500, {}},
        {"stereo8", 2, 8, 800, {}},
        {"three8", 3, 8, 500, {}},
        {"empty16", 2, 16, 0, {}},
        {"empty8", 1, 8, 0, {}},
    };
    for (const Seed& seed : seeds) {
        std::vector<uint8_t> pcm;
        for (uint32_t i = 0; i < seed.frames; ++i)
            for (uint32_t c = 0; c < seed.channels; ++c) {
                // Each channel has its own main frequency, 0.02 for the first and 0.03 for the
                // second, so stereo channels are related but not equal. Nothing is random, so each
                // run makes the same samples. The sum stays within 0.55, which is about 16,500 at
                // 16 bits and keeps 8-bit values between 62 and 194, so neither format overflows.
                double v = 0.5 * std::sin(i * (0.02 + 0.01 * c)) + 0.05 * std::sin(i * 1.3);
                if (seed.bits == 16) {
                    int32_t s = int32_t(v * 30000) + int32_t(i % 3);
                    // Low byte first; the unsigned cast makes the shift of a negative value plain,
                    // so -2 becomes FE FF.
                    pcm.push_back(uint8_t(s));
                    pcm.push_back(uint8_t(uint32_t(s) >> 8));
                } else {
                    pcm.push_back(uint8_t(128 + int32_t(v * 120)));
                }
            }
        AudioSamples samples{pcm.data(), pcm.size(), seed.channels, seed.bits};
        // Arbitrary bytes around the samples, since the stream also carries what precedes and
        // follows them. They need not form a valid WAV header.
        const uint8_t lead[] = {'R', 'I', 'F', 'F'};
        const uint8_t trail[] = {'e', 'n', 'd'};
        AudioStream stream;
        if (!writeAudioStream(lead, sizeof lead, samples, trail, sizeof trail, seed.options,
                              stream)) {
            std::fprintf(stderr, "%s: not codable\n", seed.name);
            return 1;
        }
        // The folder must already exist, as fopen does not create it. A file of the same name is
        // overwritten.
        std::string path = std::string(argv[1]) + "/" + seed.name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        std::fwrite(stream.packed.data(), 1, stream.packed.size(), f);
        std::fclose(f);
    }
    return 0;
}
