// Method 6 in one run against two peers on the same inputs:
//  - decode MB/s against the published PPMd var.I decoder (the C library of
//    python3-ppmd, loaded at run time), same order and memory: once on the
//    very same published stream (our model with the published coder), and
//    once for our whole method-6 decoder on our own stream (format coder,
//    chunks, CRC); ratio > 1 means we are faster;
//  - compressed size against xz -9 (liblzma), goal: 15% smaller on text.
// Inputs: licence texts and Python sources gathered from the system, or
// files named on the command line.
//   ppmd_bench [--order N] [--memory MiB] [--level L] [file ...]
#include <dirent.h>
#include <dlfcn.h>
#include <lzma.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoders/bit_input.h"
#include "decoders/crc32.h"
#include "decoders/decoder_api.h"
#include "decoders/ppmd_decoder.h"
#include "decoders/ppmd_coding.h"
#include "decoders/range_decoder.h"
#include "writer/ppmd_encoder.h"
#include "writer/range_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// The table for people; with --json it goes to stderr and stdout gets the
// rows of bench/README.md.
FILE* human = stdout;
// Finished JSON objects, kept until the end of main, where the position of each one decides
// whether a comma follows.
std::vector<std::string> rows;
void addRow(const std::string& name, const char* unit, double ours, const char* peer,
            double peerValue) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "{\"name\": \"%s\", \"unit\": \"%s\", \"ours\": %.10g, \"peer\": \"%s\", "
                  "\"peerValue\": %.10g}",
                  name.c_str(), unit, ours, peer, peerValue);
    rows.push_back(line);
}

// Reads at most the first `limit` bytes. The buffer gets the full limit first and then shrinks to
// what was read; a file that cannot be opened gives an empty result.
Bytes readFile(const std::string& path, size_t limit) {
    Bytes v;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return v;
    v.resize(limit);
    v.resize(std::fread(v.data(), 1, limit, f));
    std::fclose(f);
    return v;
}

// Files matching `suffix` under the folders (one level of subfolders), by
// name, concatenated up to `budget` bytes.
Bytes gather(const std::vector<std::string>& folders, const char* suffix, size_t budget) {
    std::vector<std::string> names;
    for (const std::string& folder : folders) {
        DIR* d = opendir(folder.c_str());
        // A folder that does not exist is passed over, so systems with different layouts still
        // yield a sample.
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string path = folder + "/" + name;
            struct stat st;
            if (stat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                std::string inner = path + "/" + suffix;
                if (stat(inner.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(inner);
            } else if (name.size() > strlen(suffix) &&
                       name.compare(name.size() - strlen(suffix), std::string::npos, suffix) == 0) {
                names.push_back(path);
            }
        }
        closedir(d);
    }
    // readdir returns names in no fixed order. Sorting gives the same sample on each run while the
    // files stay the same.
    std::sort(names.begin(), names.end());
    Bytes out;
    for (const std::string& n : names) {
        // The last file is cut to fit: with a budget of 10, files of 6 and 8 bytes give 6 and then
        // 4. The loop stops once the budget is reached, so the subtraction cannot wrap.
        Bytes all = readFile(n, budget - out.size());
        out.insert(out.end(), all.begin(), all.end());
        if (out.size() >= budget) break;
    }
    return out;
}

// The fortune cookie files (Debian package fortunes): English prose.
Bytes fortunes(size_t budget) {
    std::vector<std::string> names;
    const std::string folder = "/usr/share/games/fortunes";
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // Names with a dot are left out, which drops the binary .dat indexes that lie beside
            // the texts.
            if (name[0] == '.' || name.find('.') != std::string::npos) continue;
            names.push_back(folder + "/" + name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    Bytes out;
    for (const std::string& n : names) {
        Bytes all = readFile(n, budget - out.size());
        out.insert(out.end(), all.begin(), all.end());
        if (out.size() >= budget) break;
    }
    return out;
}

// ---- the published decoder (python3-ppmd's C library) ----------------------
struct PublishedLibrary {
    // Entry points looked up by name at run time, so the program builds and runs without the
    // library. They may be called only when `ok` is set.
    void (*construct)(void*) = nullptr;
    void (*alloc)(void*, unsigned) = nullptr;
    void (*release)(void*) = nullptr;
    int (*rangeInit)(void*) = nullptr;
    void (*init)(void*, unsigned, unsigned) = nullptr;
    int (*decodeSymbol)(void*) = nullptr;
    bool ok = false;

    PublishedLibrary() {
        // The module refers to a few interpreter symbols; they must resolve,
        // but none is called.
        const char* pythons[] = {"libpython3.13.so.1.0", "libpython3.12.so.1.0",
                                 "libpython3.11.so.1.0", "libpython3.10.so.1.0"};
        // Stops at the first interpreter that loads. RTLD_GLOBAL puts its symbols in scope for the
        // dlopen below, so this loop has to run first.
        for (const char* p : pythons)
            if (dlopen(p, RTLD_LAZY | RTLD_GLOBAL)) break;
        void* lib = dlopen("/usr/lib/python3/dist-packages/_ppmd.abi3.so", RTLD_LAZY);
        // `ok` stays false, and main then leaves out the peer's timing and the speed rows.
        if (!lib) return;
        construct = reinterpret_cast<void (*)(void*)>(dlsym(lib, "Ppmd8_Construct"));
        alloc = reinterpret_cast<void (*)(void*, unsigned)>(dlsym(lib, "ppmd8_malloc"));
        release = reinterpret_cast<void (*)(void*)>(dlsym(lib, "ppmd8_mfree"));
        rangeInit = reinterpret_cast<int (*)(void*)>(dlsym(lib, "Ppmd8_RangeDec_Init"));
        init = reinterpret_cast<void (*)(void*, unsigned, unsigned)>(dlsym(lib, "Ppmd8_Init"));
        decodeSymbol = reinterpret_cast<int (*)(void*)>(dlsym(lib, "Ppmd8_DecodeSymbol"));
        // One missing symbol rules out the whole library, since a decode needs all six.
        ok = construct && alloc && release && rangeInit && init && decodeSymbol;
    }
};

// The library's byte reader: a Read routine taking the reader itself. The
// state record (7,392 bytes on x86-64) keeps the reader pointer at offset 120.
struct MemoryReader {
    // The library is given just the address of this struct and finds the routine at its start, so
    // `read` must remain the first member.
    unsigned char (*read)(void*);
    const uint8_t* pos;
    const uint8_t* end;
    static unsigned char next(void* self) {
        MemoryReader* r = static_cast<MemoryReader*>(self);
        // Past the end it returns zeros, not an error, so a stream cut short shows up as wrong
        // output.
        return r->pos < r->end ? *r->pos++ : 0;
    }
};
constexpr size_t kStateSize = 7392;
constexpr size_t kStreamOffset = 120;

// The size of `out` tells how many symbols to decode, so the caller must size it to the original
// data beforehand.
bool publishedDecode(const PublishedLibrary& lib, const Bytes& stream, uint32_t order,
                     uint32_t memory, Bytes& out) {
    // Twice the record size leaves slack behind the state. It is cleared on each call, so nothing
    // carries over from an earlier round.
    alignas(16) static uint8_t state[kStateSize * 2];
    std::memset(state, 0, sizeof(state));
    MemoryReader reader{&MemoryReader::next, stream.data(), stream.data() + stream.size()};
    void* in = &reader;
    // Must be in place before rangeInit, which already reads the first bytes of the stream through
    // it.
    std::memcpy(state + kStreamOffset, &in, sizeof(in));
    lib.construct(state);
    lib.alloc(state, memory);
    lib.rangeInit(state);
    lib.init(state, order, 0);
    for (size_t i = 0; i < out.size(); ++i) {
        int c = lib.decodeSymbol(state);
        // A negative symbol is an end mark or an error. Either one is a failure here, because the
        // expected number of bytes has not been reached. The memory is released on this path too.
        if (c < 0) {
            lib.release(state);
            return false;
        }
        out[i] = static_cast<uint8_t>(c);
    }
    lib.release(state);
    return true;
}

// ---- ours ------------------------------------------------------------------
struct ByteSource {
    const Bytes* bytes;
    size_t pos = 0;
    // Ignores the requested count and returns one whole byte, or 0 past the end, just as the
    // published library's reader does.
    uint32_t getBits(uint32_t) { return pos < bytes->size() ? (*bytes)[pos++] : 0; }
};
struct ByteSink {
    Bytes bytes;
    void putByte(uint32_t b) { bytes.push_back(static_cast<uint8_t>(b)); }
};

// Makes the one stream that both publishedDecode and modelDecode read, so those two timings differ
// in the decoder and not in the input.
Bytes publishedEncode(const Bytes& data, uint32_t order, uint32_t memory) {
    zbx::PpmdModel model;
    model.allocate(memory);
    model.start(order);
    ByteSink sink;
    zbx::RangeEncoderT<1u << 15, ByteSink> rc(&sink);
    rc.start();
    for (uint8_t b : data) zbx::ppmdEncodeSymbol(model, rc, b);
    // The end mark. Both decoders count symbols and stop before reaching it.
    zbx::ppmdEncodeSymbol(model, rc, -1);
    rc.flush();
    return sink.bytes;
}

bool modelDecode(const Bytes& stream, uint32_t order, uint32_t memory, Bytes& out) {
    // Kept between calls; `start` sets it up anew for each stream.
    static zbx::PpmdModel model;
    if (!model.allocate(memory)) return false;
    model.start(order);
    ByteSource source{&stream};
    // The template constant must equal the one in publishedEncode, or the two coders would drift
    // apart and the output would be wrong.
    zbx::RangeDecoderT<1u << 15, ByteSource> rc(&source);
    rc.start();
    for (size_t i = 0; i < out.size(); ++i) {
        int c = zbx::ppmdDecodeSymbol(model, rc);
        if (c < 0) return false;
        out[i] = static_cast<uint8_t>(c);
    }
    return true;
}

class Packed : public zbx::PackedSource {
  public:
    const Bytes* bytes = nullptr;
    size_t pos = 0;
    int32_t read(uint8_t* buffer, uint32_t n) override {
        size_t count = std::min<size_t>(n, bytes->size() - pos);
        std::memcpy(buffer, bytes->data() + pos, count);
        pos += count;
        return static_cast<int32_t>(count);
    }
};
// Reports noWrite, so no decoded bytes leave the decoder and the CRC is the evidence that they
// were right.
class Engine : public zbx::EngineLink {
  public:
    zbx::EngineError code = 0;
    zbx::EngineError error() const override { return code; }
    void setError(zbx::EngineError c) override { code = c; }
    int reportProgress() override { return 1; }
    bool noWrite() const override { return true; }
    zbx::FileHandle outputFile() const override { return zbx::kInvalidFile; }
};

// The whole decoder object on a method-6 stream; returns the CRC.
bool formatDecode(const Bytes& packed, size_t size, uint32_t* crc) {
    // Built on the first call and then kept, because the decoder is linked to these addresses.
    // Later calls reset the fields instead of the objects. The construction falls into the first
    // round, and taking the best of several drops its cost.
    static Packed source;
    static zbx::BitInput bits(&source);
    static Engine engine;
    static zbx::EntryDecodeState state;
    static zbx::PpmdDecoder* decoder =
        zbx::createPpmdDecoder(zbx::DecoderLink{&engine, &state, &bits});
    source.bytes = &packed;
    source.pos = 0;
    engine.code = 0;
    state = zbx::EntryDecodeState{};
    // The raw starting register. The result is not inverted either, so main compares it with
    // crc32Update started from the same value.
    state.crc = 0xFFFFFFFFu;
    state.unpackedSize = size;
    zbx::decodePpmd(decoder, 0, 0);
    *crc = state.crc;
    return engine.code == 0;
}

template <class F>
double seconds(F&& run) {
    auto t0 = Clock::now();
    // A failed run returns -1, which keepBest ignores, so a decoder that gives up early cannot win
    // with a short time.
    if (!run()) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Best of several rounds, the contenders taking turns so that a busy
// machine slows all of them alike.
constexpr int kRounds = 9;
// A `best` of 0 or less means no time yet. Starting from -1, the times 0.5, -1, 0.4 and 0.6 leave
// 0.4.
void keepBest(double& best, double t) {
    if (t > 0 && (best <= 0 || t < best)) best = t;
}

// The buffer has liblzma's worst-case size, so one call is enough. A failure returns an empty
// result.
Bytes xz9(const Bytes& data) {
    Bytes out(lzma_stream_buffer_bound(data.size()));
    size_t pos = 0;
    if (lzma_easy_buffer_encode(9, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), out.data(),
                                &pos, out.size()) != LZMA_OK)
        return {};
    out.resize(pos);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t order = 6, memoryMiB = 16;
    int level = 9;
    std::vector<std::pair<std::string, Bytes>> samples;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--order" && i + 1 < argc) {
            order = std::atoi(argv[++i]);
        } else if (a == "--memory" && i + 1 < argc) {
            memoryMiB = std::atoi(argv[++i]);
        } else if (a == "--level" && i + 1 < argc) {
            level = std::atoi(argv[++i]);
        } else if (a == "--json") {
            human = stderr;
        } else {
            std::string label = a.substr(a.find_last_of('/') + 1);
            // Named files are cut at 256 MiB.
            samples.push_back({label, readFile(a, size_t(256) << 20)});
        }
    }
    if (samples.empty()) {
        Bytes prose = fortunes(4u << 20);
        if (prose.empty()) std::fprintf(human, "no prose sample: apt-get install fortunes\n");
        // A copy of the start of the same prose, which shows how the results change with the
        // amount of data. The minimum keeps the range valid when there is less than 1 MiB.
        Bytes first(prose.begin(), prose.begin() + std::min<size_t>(prose.size(), 1u << 20));
        samples.push_back({"prose (fortunes)", prose});
        samples.push_back({"prose 1 MiB", first});
        samples.push_back({"python sources",
                           gather({"/usr/lib/python3.11", "/usr/lib/python3"}, ".py", 4u << 20)});
        samples.push_back({"licence files", gather({"/usr/share/doc"}, "copyright", 4u << 20)});
    }
    PublishedLibrary lib;
    if (!lib.ok) std::fprintf(human, "python3-ppmd's library not found: speed ratios left out\n");
    const uint32_t memory = memoryMiB << 20;

    std::fprintf(human, "method 6 decode, order %u, %u MiB (best of %d rounds, taking turns)\n",
                 order, memoryMiB, kRounds);
    std::fprintf(human, "%-22s %9s %12s %12s %7s %12s %7s\n", "sample", "bytes", "published",
                 "our model", "ratio", "our decoder", "ratio");
    for (auto& [name, data] : samples) {
        // A sample that could not be gathered is left out here and in the size table.
        if (data.empty()) continue;
        const double mb = data.size() / 1e6;
        Bytes stream = publishedEncode(data, order, memory);
        Bytes out(data.size());
        Bytes mine(data.size());

        zbx::EncoderSettings s;
        s.method = 6;
        // Order and memory are set explicitly so that our decoder works under the same limits as
        // the published one. The size table further down sets a level instead.
        s.ppmOrder = order;
        s.ppmMemoryMiB = memoryMiB;
        s.filter = zbx::FilterChoice::kNone;
        zbx::PpmdEncoder encoder(s);
        zbx::EncodedEntry entry;
        std::string error;
        encoder.encode(data.data(), data.size(), name, false, entry, error);
        uint32_t crc = 0;

        // Stays negative if no round succeeds; `rate` turns that into 0 in the printed figures.
        double theirs = -1, model = -1, whole = -1;
        for (int round = 0; round < kRounds; ++round) {
            if (lib.ok)
                keepBest(theirs,
                         seconds([&] { return publishedDecode(lib, stream, order, memory, out); }));
            keepBest(model, seconds([&] { return modelDecode(stream, order, memory, mine); }));
            keepBest(whole, seconds([&] { return formatDecode(entry.packed, data.size(), &crc); }));
        }
        // The buffers hold the output of the last round. A mismatch adds a message, but the
        // figures are still printed.
        if (lib.ok && out != data)
            std::fprintf(human, "  published decoder disagrees on %s\n", name.c_str());
        if (mine != data) std::fprintf(human, "  our model disagrees on %s\n", name.c_str());
        if (crc != zbx::crc32Update(0xFFFFFFFFu, data.data(), data.size()))
            std::fprintf(human, "  our decoder disagrees on %s\n", name.c_str());
        // Based on unpacked bytes for all three, so streams of different packed size remain
        // comparable.
        auto rate = [&](double t) { return t > 0 ? mb / t : 0.0; };
        if (lib.ok) {
            char what[160];
            std::snprintf(what, sizeof what, "ppmd m6 %s decode (order %u, %u MiB)", name.c_str(),
                          order, memoryMiB);
            // The two sides read different streams of the same data: ours is in the method-6
            // format, the peer's comes from publishedEncode. The model row below uses one stream
            // for both.
            addRow(what, "MB/s, higher is better", rate(whole), "python3-ppmd Ppmd8 C decoder",
                   rate(theirs));
            std::snprintf(what, sizeof what, "ppmd model %s decode, same stream", name.c_str());
            addRow(what, "MB/s, higher is better", rate(model), "python3-ppmd Ppmd8 C decoder",
                   rate(theirs));
        }
        // The ratios divide the peer's time by ours: 0.9 s against 0.6 s prints 1.50x. Without a
        // peer time they print 0.
        std::fprintf(human, "%-22s %9zu %8.2f MB/s %7.2f MB/s %6.2fx %7.2f MB/s %6.2fx\n",
                     name.c_str(), data.size(), rate(theirs), rate(model),
                     theirs > 0 ? theirs / model : 0.0, rate(whole),
                     theirs > 0 ? theirs / whole : 0.0);
    }

    // From here on the level decides: --order and --memory affect the speed table alone, and
    // --level affects this one alone. The heading shows the settings the level stands for.
    std::fprintf(
        human, "\ncompressed size, method 6 level %d (order %u, up to %u MiB) against xz -9\n",
        level, zbx::ppmSettingsForLevel(level).order, zbx::ppmSettingsForLevel(level).memoryMiB);
    std::fprintf(human, "%-22s %9s %10s %10s %9s\n", "sample", "bytes", "method 6", "xz -9",
                 "smaller");
    for (auto& [name, data] : samples) {
        if (data.empty()) continue;
        zbx::EncoderSettings s;
        s.method = 6;
        s.level = level;
        s.filter = zbx::FilterChoice::kNone;
        zbx::PpmdEncoder encoder(s);
        zbx::EncodedEntry entry;
        std::string error;
        encoder.encode(data.data(), data.size(), name, false, entry, error);
        Bytes xz = xz9(data);
        {
            char what[160];
            std::snprintf(what, sizeof what, "ppmd m6 %s size (level %d)", name.c_str(), level);
            addRow(what, "bytes, lower is better", double(entry.packed.size()), "xz -9",
                   double(xz.size()));
        }
        // The saving against xz: 80 bytes against 100 print 20.0%, and a larger result prints a
        // negative figure.
        std::fprintf(human, "%-22s %9zu %10zu %10zu %8.1f%%\n", name.c_str(), data.size(),
                     entry.packed.size(), xz.size(),
                     100.0 * (1.0 - double(entry.packed.size()) / double(xz.size())));
    }
    // `human` doubles as the --json flag, since that option is what points it at stderr.
    if (human == stderr) {
        std::printf("[\n");
        for (size_t i = 0; i < rows.size(); ++i)
            std::printf("  %s%s\n", rows[i].c_str(), i + 1 < rows.size() ? "," : "");
        std::printf("]\n");
    }
    return 0;
}
