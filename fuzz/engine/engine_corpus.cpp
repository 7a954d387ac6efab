// Writes the seed corpora of fuzz_extract, fuzz_roundtrip and fuzz_headers
// from the real encoders and writer:  fuzz_engine_corpus <fuzz/engine/corpus>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "writer/archive_writer.h"
#include "writer/crypto_writer.h"
#include "writer/encoder.h"

namespace {

using namespace zbx;
using Bytes = std::vector<uint8_t>;

// Creates the folders on the way and replaces an older seed of the same name.
void save(const std::string& path, const Bytes& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Repeatable text-like bytes. Neighbours are 7 places apart in the phrase, with one extra step
// every 13 bytes, and the sequence repeats after 507 bytes (507 * 7 + 39 = 46 * 78), which gives
// the encoders distant matches. The modulus 78 counts the 77 characters and the terminator, so
// zero bytes occur too.
Bytes text(size_t size) {
    static const char words[] =
        "the installer unpacks its files into the folder and starts the setup program ";
    Bytes out;
    for (size_t i = 0; out.size() < size; ++i) out.push_back(uint8_t(words[(i * 7 + i / 13) % 78]));
    return out;
}

// Imitates x86 code as six-byte groups: a call opcode, its relative target and one varying byte.
Bytes codeLike(size_t size) {
    Bytes out;
    for (size_t i = 0; out.size() < size; ++i) {
        out.push_back(0xE8);
        // Subtracting the current position makes the calls relative, while the absolute targets
        // take only 17 values, the pattern an x86 filter can expose. The first group is 0x1000 - 1
        // = 0xFFF, since the opcode is already in the buffer.
        uint32_t target = uint32_t(0x1000 + (i % 17) * 64 - out.size());
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(target >> (8 * k)));
        out.push_back(uint8_t(0x89 + i % 3));
    }
    // The last group may overshoot: for 2000 bytes the loop stops at 2004.
    out.resize(size);
    return out;
}

// Builds a 44-byte header and then 4 bytes per frame, one 16-bit sample for each of two channels.
Bytes wav(size_t frames) {
    Bytes out = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                 ' ', 16,  0,   0,   0,  1, 0,   2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1,
                 2,   0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    uint32_t bytes = uint32_t(frames * 4);
    // The two length fields are patched once the size is known. For 700 frames the data length is
    // 2800, and the outer length is 2836, which leaves out the first 8 bytes of the file.
    for (int k = 0; k < 4; ++k) out[40 + k] = uint8_t(bytes >> (8 * k));
    for (int k = 0; k < 4; ++k) out[4 + k] = uint8_t((bytes + 36) >> (8 * k));
    int32_t x = 0, v = 300;
    for (size_t i = 0; i < frames; ++i) {
        // The speed v is always pulled back towards x = 0, which yields a smooth wave. The first
        // frame has v = x = 337, so the samples are 84 and 67; both channels follow the same x and
        // are therefore strongly correlated.
        v += (x > 0 ? -37 : 37);
        x += v;
        int16_t l = int16_t(x / 4), r = int16_t(x / 5);
        out.push_back(uint8_t(l));
        out.push_back(uint8_t(l >> 8));
        out.push_back(uint8_t(r));
        out.push_back(uint8_t(r >> 8));
    }
    return out;
}

// Packed bytes of `data` (and optionally a continuing second entry).
bool encode(uint32_t method, FilterChoice filter, const Bytes& first, const Bytes* second,
            std::vector<EncodedEntry>& out) {
    EncoderSettings s;
    s.method = method;
    s.level = 5;
    // Methods 5 and 6 get no window size; headerSeeds follows the same rule.
    s.windowSize = method == 5 || method == 6 ? 0 : 65536;
    s.filter = filter;
    s.ppmMemoryMiB = 2;
    s.solid = second != nullptr;
    std::string error;
    auto encoder = makeEncoder(s, error);
    if (!encoder) return false;
    // The entries must exist before the calls below fill them by index.
    out.assign(second ? 2 : 1, EncodedEntry());
    if (!encoder->encode(first.data(), first.size(), "a.bin", false, out[0], error)) return false;
    // The same encoder object takes the second entry, so it can build on the state the first one
    // left. On failure `out` may be half filled, and the caller skips the seed.
    if (second && !encoder->encode(second->data(), second->size(), "b.bin", true, out[1], error))
        return false;
    return true;
}

void extractSeeds(const std::string& dir) {
    struct Seed {
        const char* name;
        uint32_t method;
        FilterChoice filter;
        int sample;  // 0 text, 1 code, 2 wav
        bool pair;
        int encryption;  // 0, 1, 2
    };
    // A name that contains "text" has an effect: such a seed is also saved as a "_test" copy.
    const Seed seeds[] = {
        {"m0_stored", 0, FilterChoice::kNone, 0, false, 0},
        {"m0_aes", 0, FilterChoice::kNone, 0, false, 1},
        {"m1_text", 1, FilterChoice::kNone, 0, false, 0},
        {"m2_text", 2, FilterChoice::kNone, 0, false, 0},
        {"m3_x86", 3, FilterChoice::kX86, 1, false, 0},
        {"m4_text", 4, FilterChoice::kNone, 0, false, 0},
        {"m4_delta", 4, FilterChoice::kDelta, 2, false, 0},
        {"m4_image", 4, FilterChoice::kImage, 1, false, 0},
        {"m4_solid", 4, FilterChoice::kNone, 0, true, 0},
        {"m4_aes256", 4, FilterChoice::kNone, 0, false, 2},
        {"m5_wav", 5, FilterChoice::kNone, 2, false, 0},
        {"m5_bytes", 5, FilterChoice::kNone, 0, false, 0},
        {"m5_solid", 5, FilterChoice::kNone, 2, true, 0},
        {"m6_text", 6, FilterChoice::kNone, 0, false, 0},
        {"m6_solid", 6, FilterChoice::kNone, 0, true, 1},
        {"m6_x86", 6, FilterChoice::kX86, 1, false, 0},
        {"m7_text", 7, FilterChoice::kNone, 0, false, 0},
        {"m7_x86", 7, FilterChoice::kX86, 1, false, 0},
        {"m7_solid", 7, FilterChoice::kDelta, 2, true, 0},
        {"m7_aes128", 7, FilterChoice::kNone, 1, false, 1},
    };
    for (const Seed& seed : seeds) {
        // The wav argument counts frames, not bytes, so wav(700) is 2844 bytes long.
        Bytes a = seed.sample == 0 ? text(3000) : seed.sample == 1 ? codeLike(3000) : wav(700);
        Bytes b = seed.sample == 0 ? text(1700) : seed.sample == 1 ? codeLike(1200) : wav(300);
        std::vector<EncodedEntry> packed;
        // Method 0 bypasses the encoder: the sample itself is the packed data.
        if (seed.method == 0) {
            packed.resize(1);
            packed[0].packed = a;
        } else if (!encode(seed.method, seed.filter, a, seed.pair ? &b : nullptr, packed)) {
            std::fprintf(stderr, "cannot encode %s\n", seed.name);
            continue;
        }
        // Taken from the encoder's result, not from the table.
        uint32_t method = packed[0].method;
        Bytes out(8, 0);
        // Bits 0-2 hold the method, bit 3 the filter header, bit 4 the second entry and bits 5-6
        // the encryption. Method 6 with a pair, encryption 1 and no filter header gives 6 + 16 +
        // 32 = 54.
        out[0] = uint8_t(method | (packed[0].hasFilterHeader ? 8 : 0) | (seed.pair ? 16 : 0) |
                         seed.encryption << 5);
        uint32_t second = seed.pair ? packed[1].method : 0;
        // The low four bits carry the first entry's window selector, and the second entry's method
        // starts at bit 5.
        out[1] = uint8_t((packed[0].windowSelector & 15) | second << 5);
        out[2] = 1;
        // Unpacked size of the first entry alone, low byte first in three bytes: 3000 is 0x0BB8
        // and becomes B8 0B 00.
        uint32_t size = uint32_t(a.size());
        out[3] = uint8_t(size);
        out[4] = uint8_t(size >> 8);
        out[5] = uint8_t(size >> 16);
        out[6] = uint8_t(packed[0].packed.size());
        // Only 16 bits are kept, so the first entry must pack to less than 64 KiB; samples of
        // about 3000 bytes leave ample room. With a pair, this length also marks where the second
        // entry's bytes begin.
        out[7] = uint8_t(packed[0].packed.size() >> 8);
        for (const EncodedEntry& e : packed)
            out.insert(out.end(), e.packed.begin(), e.packed.end());
        save(dir + "/fuzz_extract/" + seed.name, out);
        if (seed.method == 0) continue;
        // The same entry tested instead of extracted.
        if (std::string(seed.name).find("text") != std::string::npos) {
            // Bit 7 is the only difference between the two files.
            out[0] |= 128;
            save(dir + "/fuzz_extract/" + seed.name + std::string("_test"), out);
        }
    }
}

// Each seed is its six option bytes, copied unchanged, followed by one generated sample.
void roundtripSeeds(const std::string& dir) {
    struct Seed {
        const char* name;
        uint8_t options[6];
        int sample;
        size_t size;
    };
    const Seed seeds[] = {
        {"stored", {0, 4, 0, 1, 0x00, 0}, 0, 900},
        {"m1", {1, 0, 0, 1, 0x00, 0}, 0, 1500},
        {"m2_two", {2, 4, 1, 1, 0x10, 0}, 0, 2000},
        {"m3_x86", {3, 8, 0, 4, 0x00, 0}, 1, 2000},
        {"m4_solid3", {4, 4, 2, 0, 0x21, 0}, 0, 3000},
        {"m4_delta", {4, 4, 0, 2, 0x00, 0}, 2, 2400},
        {"m4_image", {4, 2, 0, 3, 0x40, 0}, 1, 2400},
        {"m4_aes", {4, 4, 0, 1, 0x02, 0}, 0, 1200},
        {"m4_headers", {4, 4, 0, 1, 0x1C, 0}, 0, 1200},
        {"m5_wav", {5, 4, 0, 0, 0x00, 0}, 2, 2800},
        {"m5_bytes", {5, 4, 0, 0, 0x80, 0}, 0, 700},
        {"m6_order6", {6, 4, 0, 1, 0x00, 6}, 0, 2500},
        {"m6_solid", {6, 8, 0, 1, 0x11, 0x44}, 0, 2500},
        {"m6_x86", {6, 4, 0, 4, 0x00, 0x22}, 1, 1800},
        {"m7", {7, 4, 1, 1, 0x00, 0}, 0, 3000},
        {"m7_solid", {7, 8, 0, 0, 0x21, 0}, 1, 3000},
        {"m7_aes256", {7, 4, 0, 1, 0x04, 0}, 1, 1500},
        {"m7_delta", {7, 2, 0, 2, 0xC0, 0}, 2, 2000},
    };
    for (const Seed& seed : seeds) {
        Bytes out(seed.options, seed.options + 6);
        // The size is in bytes, so wav gets a quarter of it as frames; its header comes on top,
        // and 2800 becomes 2844 bytes.
        Bytes body = seed.sample == 0   ? text(seed.size)
                     : seed.sample == 1 ? codeLike(seed.size)
                                        : wav(seed.size / 4);
        out.insert(out.end(), body.begin(), body.end());
        save(dir + "/fuzz_roundtrip/" + seed.name, out);
    }
}

// Large seeds that reach the state of a long solid run: real files as
// entries of their own sizes (the size table of files value 3), the five
// that once made a solid method 7 run fail its CRC among them.
void largeRoundtripSeeds(const std::string& dir) {
    std::vector<Bytes> files;
    for (const char* name : {"pcap.vim", "php.vim", "phtml.vim", "pli.vim", "ppwiz.vim"}) {
        std::ifstream f(
            std::string(ZOBRIX_SOURCE_DIR) + "/tests/support/fixtures/solid-vim/" + name,
            std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        // A file that cannot be opened reads as empty, so this catches both cases. One missing
        // fixture drops the whole large set, while the other seeds are still written.
        if (files.back().empty()) {
            std::fprintf(stderr, "fuzz_engine_corpus: %s of the solid-vim fixture is missing\n",
                         name);
            return;
        }
    }
    const struct {
        const char* name;
        uint8_t options[6];
        int copies;  // a second copy repeats every entry far back
    } seeds[] = {
        {"large_m7_solid", {7, 4, 5, 1, 0x31, 0}, 1},
        {"large_m7_solid_best", {7, 8, 5, 1, 0x31, 0}, 2},
        {"large_m3_solid", {3, 8, 5, 0, 0x31, 0}, 2},
        {"large_m6_solid", {6, 8, 0, 1, 0x31, 0x48}, 1},
    };
    for (const auto& seed : seeds) {
        Bytes out(seed.options, seed.options + 6);
        const size_t entries = files.size() * size_t(seed.copies);
        // The count is stored less two: 5 files in one copy give 3, in two copies 8.
        out.push_back(uint8_t(entries - 2));
        // The last entry gets no size, since it is whatever remains. Five entries need 4 * 3 = 12
        // table bytes, so their data starts at offset 6 + 1 + 12 = 19.
        for (size_t i = 0; i + 1 < entries; ++i) {
            const size_t n = files[i % files.size()].size();
            for (int k = 0; k < 3; ++k) out.push_back(uint8_t(n >> (8 * k)));
        }
        for (size_t i = 0; i < entries; ++i) {
            // The index wraps, so in a second copy entry 5 is the first file again.
            const Bytes& f = files[i % files.size()];
            out.insert(out.end(), f.begin(), f.end());
        }
        save(dir + "/fuzz_roundtrip/" + seed.name, out);
    }
}

// The writer gets its path in this form, while the stream and the removal in headerSeeds use the
// unconverted string.
std::string systemForm(const std::string& native) {
    char out[1024];
    platformSystemPath(native.c_str(), out, sizeof out);
    return out;
}

void headerSeeds(const std::string& dir) {
    // The process id keeps runs at the same time from overwriting each other's archive. All
    // methods reuse this one file.
    const std::string tmp = "/tmp/zbx-engine-corpus-" + std::to_string(getpid()) + ".zbx";
    for (uint32_t method = 1; method <= 7; ++method) {
        WriterOptions o;
        o.encoder.method = method;
        o.encoder.windowSize = method == 5 || method == 6 ? 0 : 65536;
        o.encoder.ppmMemoryMiB = 1;
        // Only method 3 gets an archive comment and only method 4 an entry comment, so the corpus
        // has headers with and without each.
        o.comment.text = method == 3 ? "archive comment" : "";
        ArchiveWriter w(o);
        w.addFolderEntry("dir");
        w.addMemory("dir\\a.txt", method == 5 ? wav(200) : text(600));
        if (method == 4) {
            WriterComment c;
            c.text = "entry comment";
            w.setEntryComment(c);
        }
        w.addMemory("b.bin", codeLike(300));
        std::string error;
        if (!w.write(systemForm(tmp), error)) {
            std::fprintf(stderr, "method %u: %s\n", method, error.c_str());
            // A method that fails leaves no seed but does not stop the others.
            continue;
        }
        std::ifstream f(tmp, std::ios::binary);
        Bytes bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        save(dir + "/fuzz_headers/m" + std::to_string(method) + ".zbx", bytes);
    }
    // Runs once after the loop; removing a file that was never created is no error here.
    std::filesystem::remove(tmp);
}

}  // namespace

// Only a wrong argument count gives a non-zero status from here; seeds that could not be encoded
// or written as archives are reported on stderr and the result is still 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_engine_corpus <corpus folder>\n");
        return 2;
    }
    extractSeeds(argv[1]);
    roundtripSeeds(argv[1]);
    largeRoundtripSeeds(argv[1]);
    headerSeeds(argv[1]);
    return 0;
}
