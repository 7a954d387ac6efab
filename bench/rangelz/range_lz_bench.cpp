// Method 7 against liblzma (xz) on the same inputs, in one run:
//   decode MB/s of our level 9 stream against xz -9's stream (ratio > 1 is
//   faster than xz), and compressed sizes against xz -6 and -9.
// Inputs: text.txt and exe.bin of a bench data folder (bench/prepare-data),
// files named on the command line, or else samples gathered from the system.
//   rangelz_bench [--level N] [--rounds N] [--data folder] [--json] [file ...]
// With --json the rows go to stdout as JSON lines (bench/README.md) and the
// readable lines to stderr.
#include <lzma.h>

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../tests/support/range_lz_harness.h"
#include "writer/range_lz_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A file that can't be opened and an empty file both come back as an empty vector, which row()
// skips. The buffer is sized to the whole limit before the read and then cut to what fread
// delivered, so a longer file is truncated to its first limit bytes.
std::vector<uint8_t> readFile(const std::string& path, size_t limit) {
    std::vector<uint8_t> v;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return v;
    v.resize(limit);
    size_t n = std::fread(v.data(), 1, limit, f);
    std::fclose(f);
    v.resize(n);
    return v;
}

// Regular files of a folder whose first bytes pass `accept`, sorted by name,
// concatenated up to `budget` bytes.
std::vector<uint8_t> gather(const std::vector<std::string>& folders, size_t budget,
                            bool (*accept)(const std::string&, const std::vector<uint8_t>&)) {
    std::vector<std::string> names;
    for (const std::string& folder : folders) {
        DIR* d = opendir(folder.c_str());
        // A folder missing on this system is skipped, so the sample is built from whichever
        // folders exist.
        if (!d) continue;
        while (dirent* e = readdir(d)) names.push_back(folder + "/" + e->d_name);
        closedir(d);
    }
    // readdir returns entries in no fixed order; sorting the full paths makes the same system
    // yield the same sample on each run.
    std::sort(names.begin(), names.end());
    std::vector<uint8_t> out;
    for (const std::string& n : names) {
        struct stat st;
        // stat follows symbolic links, so a link to a regular file counts as one. The "." and ".."
        // entries drop out here as directories, and files under 256 bytes are passed over.
        if (stat(n.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 256) continue;
        std::vector<uint8_t> head = readFile(n, 64);
        if (!accept(n, head)) continue;
        // The subtraction can't wrap: the loop ends as soon as out reaches the budget, and each
        // read is capped at what remains. The last file may therefore be cut short.
        std::vector<uint8_t> all = readFile(n, budget - out.size());
        out.insert(out.end(), all.begin(), all.end());
        if (out.size() >= budget) break;
    }
    return out;
}

bool isElf(const std::string&, const std::vector<uint8_t>& h) {
    // The literal is split because E is a hex digit: written in one piece, the escape would
    // swallow it and no longer mean the byte 0x7F.
    return h.size() >= 4 && std::memcmp(h.data(),
                                        "\x7F"
                                        "ELF",
                                        4) == 0;
}
// Takes names ending in ".h" whose head has only bytes 1 to 126. Only the head passed in by
// gather() is checked, so later bytes of the file may still fall outside that range.
bool isText(const std::string& n, const std::vector<uint8_t>& h) {
    if (n.size() < 2 || n.compare(n.size() - 2, 2, ".h") != 0) return false;
    for (uint8_t b : h)
        if (b == 0 || b > 126) return false;
    return true;
}

// The preset may carry flags beside its number, as row() does with LZMA_PRESET_EXTREME. The buffer
// starts at liblzma's worst-case bound and shrinks to the bytes written; an empty result means the
// encoder failed.
std::vector<uint8_t> xzCompress(const std::vector<uint8_t>& data, uint32_t preset) {
    std::vector<uint8_t> out(lzma_stream_buffer_bound(data.size()));
    size_t pos = 0;
    if (lzma_easy_buffer_encode(preset, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(),
                                out.data(), &pos, out.size()) != LZMA_OK)
        return {};
    out.resize(pos);
    return out;
}

// xz -9 behind its x86 branch filter: the peer's own answer to executables.
std::vector<uint8_t> xzCompressX86(const std::vector<uint8_t>& data) {
    lzma_options_lzma lzma;
    // lzma_lzma_preset returns true when the preset is not supported, the reverse of the usual
    // sense.
    if (lzma_lzma_preset(&lzma, 9)) return {};
    // Filters run in array order when encoding, so the x86 step comes before LZMA2, and
    // LZMA_VLI_UNKNOWN ends the list. The second entry points at the local options, which must
    // stay alive until the encode call returns.
    lzma_filter filters[] = {
        {LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<uint8_t> out(lzma_stream_buffer_bound(data.size()));
    size_t pos = 0;
    if (lzma_stream_buffer_encode(filters, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(),
                                  out.data(), &pos, out.size()) != LZMA_OK)
        return {};
    out.resize(pos);
    return out;
}

// Returns the fastest round in seconds, or -1 once a round fails or yields a length other than
// size. The output buffer is allocated before the clock starts, so its cost stays out of the
// figure.
double xzDecodeSeconds(const std::vector<uint8_t>& packed, size_t size, int rounds) {
    std::vector<uint8_t> out(size);
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        // UINT64_MAX switches the memory limit off. It is passed by pointer and liblzma may write
        // to it, so it is set afresh each round together with the two positions.
        uint64_t memlimit = UINT64_MAX;
        size_t inPos = 0, outPos = 0;
        auto t0 = Clock::now();
        lzma_ret ret = lzma_stream_buffer_decode(&memlimit, 0, nullptr, packed.data(), &inPos,
                                                 packed.size(), out.data(), &outPos, out.size());
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (ret != LZMA_OK || outPos != size) return -1;
        best = std::min(best, s);
    }
    return best;
}

// Set while main() parses the arguments, before the first row() call. It both turns the JSON rows
// on and moves the readable lines to stderr, which keeps stdout pure JSON.
bool jsonRows = false;

void jsonRow(const std::string& name, const char* unit, double ours, const char* peer,
             double peerValue) {
    // The ratio is ours over the peer's, so its good direction depends on the unit: 300 against
    // 100 MB/s gives 3.0000 and is a win, while for sizes a win is below 1. A peer value of zero
    // gives 0.0, since a division by zero would print text that is not JSON.
    std::printf(
        "{\"name\": \"%s\", \"unit\": \"%s\", \"ours\": %.4f, \"peer\": \"%s\", "
        "\"peerValue\": %.4f, \"ratio\": %.4f}\n",
        name.c_str(), unit, ours, peer, peerValue, peerValue ? ours / peerValue : 0.0);
}

// Measures one sample from start to finish: encodes it with our encoder, compresses it with the xz
// presets, times both decoders and prints the results. Empty data prints nothing, which also
// covers inputs that could not be read.
void row(const char* sample, const std::vector<uint8_t>& data, int level, int rounds) {
    if (data.empty()) return;
    zbx::EncoderSettings settings;
    settings.method = 7;
    settings.level = level;
    zbx::rangelz::RangeLzEncoder encoder(settings);
    zbx::EncodedEntry entry;
    std::string error;
    auto t0 = Clock::now();
    encoder.encode(data.data(), data.size(), sample, false, entry, error);
    double encodeSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The decoder's window size comes from the selector the encoder chose: 0 means 32768 bytes, 5
    // means 1 MiB.
    uint32_t window = 1u << (15 + entry.windowSelector);

    std::vector<uint8_t> xz6 = xzCompress(data, 6);
    // Despite its name, xz9 holds the extreme variant and is used only for the xz9e size. The
    // decode race and the vs_xz9 figure use xz9plain, the one compression that is timed.
    std::vector<uint8_t> xz9 = xzCompress(data, 9 | LZMA_PRESET_EXTREME);
    auto t9 = Clock::now();
    std::vector<uint8_t> xz9plain = xzCompress(data, 9);
    double xz9Seconds = std::chrono::duration<double>(Clock::now() - t9).count();
    // The filtered xz stream is made only if our encoder emitted a filter header, so a filtered
    // result meets a filtered peer. Left empty, it suppresses the extra rows further down.
    std::vector<uint8_t> xz9x86 =
        entry.hasFilterHeader ? xzCompressX86(data) : std::vector<uint8_t>();

    // Rounds alternate between the two decoders so that a change in the
    // machine's load hits both; the best round of each counts.
    zbx::test::RangeLzRig rig;
    double ours = 1e30;
    double xzSeconds = 1e30;
    bool same = true;
    for (int r = 0; r < rounds; ++r) {
        auto t1 = Clock::now();
        zbx::EngineError error =
            rig.run(entry.packed, data.size(), window, false, entry.hasFilterHeader);
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - t1).count());
        // The comparison runs after the time has been taken, so it does not count against our
        // decoder. One bad round leaves same false for good.
        same = same && error == zbx::kOk && rig.bytes() == data;
        // Asking for a single round per call is what lets the two decoders take turns.
        double xzRound = xzDecodeSeconds(xz9plain, data.size(), 1);
        if (xzRound < 0) same = false;
        xzSeconds = std::min(xzSeconds, xzRound);
    }
    // Megabytes here are 10^6 bytes, not 2^20.
    double mb = double(data.size()) / 1e6;
    // The percentages are relative to the peer's size: 950 bytes against 1000 prints -5.00%, so
    // negative means ours is smaller. The speed ratio divides xz's seconds by ours, which equals
    // the quotient of the two MB/s values.
    std::fprintf(jsonRows ? stderr : stdout,
                 "rangelz %-5s bytes=%zu level=%d filter=%d roundtrip=%s | decode MB/s ours=%.1f "
                 "xz9=%.1f ratio=%.2f | size ours=%zu xz6=%zu xz9=%zu xz9e=%zu vs_xz9=%+.2f%% "
                 "vs_xz6=%+.2f%% | encode MB/s=%.2f\n",
                 sample, data.size(), level, entry.hasFilterHeader ? 1 : 0, same ? "ok" : "FAILED",
                 mb / ours, mb / xzSeconds, xzSeconds / ours, entry.packed.size(), xz6.size(),
                 xz9plain.size(), xz9.size(),
                 100.0 * (double(entry.packed.size()) / double(xz9plain.size()) - 1.0),
                 100.0 * (double(entry.packed.size()) / double(xz6.size()) - 1.0),
                 mb / encodeSeconds);
    if (!xz9x86.empty())
        std::fprintf(jsonRows ? stderr : stdout,
                     "rangelz %-5s size ours=%zu xz9+x86=%zu vs_xz9x86=%+.2f%%\n", sample,
                     entry.packed.size(), xz9x86.size(),
                     100.0 * (double(entry.packed.size()) / double(xz9x86.size()) - 1.0));
    if (jsonRows) {
        std::string base = std::string("rangelz m7 level ") + std::to_string(level) + " " + sample;
        const char* speed = "MB/s, higher is better";
        const char* size = "bytes, lower is better";
        // A failed round trip reports our speed as 0, so a broken decoder can't show up as a fast
        // one.
        jsonRow(base + " decode", speed, same ? mb / ours : 0.0, "xz -9 decode (liblzma)",
                mb / xzSeconds);
        // The size rows share one name and differ only in their peer, so a reader of the JSON
        // needs both fields to tell them apart.
        jsonRow(base + " size", size, double(entry.packed.size()), "xz -9",
                double(xz9plain.size()));
        jsonRow(base + " size", size, double(entry.packed.size()), "xz -6", double(xz6.size()));
        jsonRow(base + " compress time", "seconds, lower is better", encodeSeconds,
                "xz -9 compress (liblzma)", xz9Seconds);
        if (!xz9x86.empty())
            jsonRow(base + " size", size, double(entry.packed.size()), "xz -9 with x86 filter",
                    double(xz9x86.size()));
    }
    // Redirected stdout is usually buffered in full; flushing here makes each sample's rows appear
    // as soon as it is done.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int level = 9;
    int rounds = 9;
    std::vector<std::string> files;
    std::string folder;
    // The i + 1 < argc tests keep ++i inside argv. An option given last without its value matches
    // no branch and lands in the file list.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0)
            jsonRows = true;
        else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            folder = argv[++i];
        else if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc)
            level = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            files.push_back(argv[i]);
    }
    // A data folder takes precedence over files on the command line, and those over the gathered
    // samples. Reads in the first two cases are capped at 1 GiB.
    if (!folder.empty()) {
        row("text", readFile(folder + "/text.txt", size_t(1) << 30), level, rounds);
        row("exe", readFile(folder + "/exe.bin", size_t(1) << 30), level, rounds);
        return 0;
    }
    if (!files.empty()) {
        for (const std::string& f : files) {
            std::vector<uint8_t> data = readFile(f, size_t(1) << 30);
            row(f.c_str(), data, level, rounds);
        }
        return 0;
    }
    // 8 MiB for each of the two samples.
    const size_t budget = size_t(8) << 20;
    row("text",
        gather({"/usr/include", "/usr/include/linux", "/usr/include/c++/12/bits"}, budget, isText),
        level, rounds);
    row("exe", gather({"/usr/bin", "/usr/lib/x86_64-linux-gnu"}, budget, isElf), level, rounds);
    return 0;
}
