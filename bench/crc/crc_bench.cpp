// CRC-32 MB/s against zlib's crc32 over the same 64 KiB pieces of the sample
// files, in the same process: the run-time choice and the portable tables.
// Prints JSON rows for bench/run.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoders/crc32.h"

namespace {

using Clock = std::chrono::steady_clock;

// The closure is copied, but it captures by reference, so its checksum still reaches main.
template <class F>
double seconds(F run) {
    auto t0 = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: crc_bench <data folder>\n");
        return 2;
    }
    std::vector<uint8_t> data;
    // The files are joined into one buffer. A missing one adds nothing, and the run fails only if
    // all of them yield no data.
    for (const char* name : {"text.txt", "exe.bin", "random.bin"}) {
        std::ifstream f(std::string(argv[1]) + "/" + name, std::ios::binary);
        data.insert(data.end(), std::istreambuf_iterator<char>(f), {});
    }
    if (data.empty()) {
        std::fprintf(stderr, "crc_bench: no sample data\n");
        return 1;
    }
    // The window flushes and the stored copy hand pieces of this order.
    const size_t piece = 65536;
    uint32_t ours = 0, theirs = 0;
    auto runOurs = [&] {
        // The raw register starts at all ones and is never inverted at the end, unlike zlib's
        // value.
        uint32_t reg = 0xFFFFFFFFu;
        // The last piece may be short: 150,000 bytes are handled as 65,536, 65,536 and 18,928.
        for (size_t at = 0; at < data.size(); at += piece)
            reg = zbx::crc32Update(reg, data.data() + at, std::min(piece, data.size() - at));
        ours = reg;
    };
    auto runZlib = [&] {
        // With a null buffer zlib returns its starting value, 0.
        uLong c = crc32(0, nullptr, 0);
        for (size_t at = 0; at < data.size(); at += piece)
            c = crc32(c, data.data() + at, uInt(std::min(piece, data.size() - at)));
        theirs = uint32_t(c);
    };
    const double mb = double(data.size()) / 1e6;
    // Opens the array before the first row, then becomes the comma before the second.
    const char* sep = "[";
    int status = 0;
    for (int use : {1, 0}) {
        zbx::crc32UseCpuExtensions(use);
        double best = 1e9, bestZlib = 1e9;
        for (int round = 0; round < 15; ++round) {
            best = std::min(best, seconds(runOurs));
            bestZlib = std::min(bestZlib, seconds(runZlib));
        }
        // zlib returns the inverted register, so equal checksums differ by a full inversion: for
        // no input, ours is FFFFFFFF and zlib's is 0. A mismatch still prints its row, which keeps
        // the JSON complete, and is reported through the exit status.
        if (ours != ~theirs) {
            std::fprintf(stderr, "crc_bench: CRC differs from zlib\n");
            status = 1;
        }
        std::printf(
            "%s\n  {\"name\": \"crc32%s\", \"unit\": \"MB/s, higher is better\", \"ours\": %.6g, "
            "\"peer\": \"zlib crc32\", \"peerValue\": %.6g, \"ratio\": %.4f}",
            sep, use ? "" : " portable", mb / best, mb / bestZlib, bestZlib / best);
        sep = ",";
    }
    std::printf("\n]\n");
    return status;
}
