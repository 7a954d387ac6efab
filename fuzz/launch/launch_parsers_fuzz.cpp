// The launch side's parsers on arbitrary input: the NT 4 performance data
// walk, the parameter splitter, and the sfx builder's settings and config
// file with the checks of what could only fail at run time. The first byte
// picks the parser.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launch/launch_platform.h"
#include "launch/performance_data.h"
#include "writer/sfx_builder.h"
#include "writer/sfx_run_checks.h"

namespace {

// Hands everything after the first byte to one of three parser groups, chosen by that byte modulo
// 3. The process walk calls back into the two functions here, while the config text goes through a
// file because its reader takes a path. Results are not compared, so only a crash or a sanitizer
// report counts as a failure.
int toAscii(const uint16_t* wide, int count, char* out, int size) {
    // Keeps one byte of the output free but writes no terminator: count 10 with size 8 stores and
    // returns 7.
    if (count >= size) count = size - 1;
    for (int i = 0; i < count; ++i) out[i] = static_cast<char>(wide[i] & 0x7F);
    return count;
}

// The name's first character decides the answer, so the input steers the walk; an empty name gives
// 0.
int keepGoing(const char* name, void*) {
    return name[0] == '!';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    size_t length = size - 1;
    switch (data[0] % 3) {
        case 0: {
            std::vector<uint8_t> block(body, body + length);
            zbx::walkPerformanceProcesses(block.data(), static_cast<uint32_t>(block.size()),
                                          toAscii, keepGoing, nullptr);
            break;
        }
        case 1: {
            // The copy adds the terminator that the raw input lacks; a NUL inside the input ends
            // the text early.
            std::string text(reinterpret_cast<const char*>(body), length);
            char storage[512];
            char* args[16];
            zbx::splitParameters(text.c_str(), storage, sizeof storage, args, 16);
            break;
        }
        default: {
            static const std::string path = "/tmp/fuzz_launch_parsers.ini";
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f) return 0;
            std::fwrite(body, 1, length, f);
            std::fclose(f);
            zbx::SfxSettings settings;
            std::string language, error;
            if (zbx::readSfxConfigFile(path, settings, language, error)) {
                zbx::validateSfxSettings(settings, error);
                zbx::SfxArchiveFacts facts;
                facts.namesKnown = true;
                // Reading must come first, as it fills in the language listed here.
                facts.fileNames = {"setup.exe", "bin\\helper.exe", language};
                zbx::checkSfxRunSettings(settings, facts, error);
                zbx::encodeSfxPayload(settings, "x");
            }
            // Runs on the same bytes even when the config was rejected.
            std::string converted;
            zbx::utf8ToWindows1252(std::string(reinterpret_cast<const char*>(body), length),
                                   converted);
            break;
        }
    }
    return 0;
}
