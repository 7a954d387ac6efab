// Methods 1 to 4 against zlib, measured in the same process on the same data:
// decoding MB/s (ours: the real decoder into memory with CRC-32; zlib inflate
// and libdeflate of a gzip stream, which check CRC-32 too) and compressed size
// against gzip -9. zlib stores random data, so random data is also decoded by
// zlib from a gzip stream of fixed-code literals only, the Huffman-only
// stream zlib would write if it did not store. Prints JSON rows for bench/run.
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "decoders/bit_input.h"
#include "decoders/decoder_api.h"
#include "decoders/lz_decoder.h"
#include "writer/lz_encoder.h"

namespace {

using namespace zbx;
using Clock = std::chrono::steady_clock;

// Feeds the decoder from a vector it does not own, which must stay alive and unchanged while it is
// read.
class MemorySource : public PackedSource {
  public:
    // Also rewinds, so the same stream can be decoded again in the next round.
    void set(const std::vector<uint8_t>* data) {
        data_ = data;
        at_ = 0;
    }
    // Delivers what is left when that is less than requested: with 10 bytes left and requests of
    // 8, the calls return 8, 2 and then 0.
    int32_t read(uint8_t* buffer, uint32_t n) override {
        size_t k = std::min<size_t>(n, data_->size() - at_);
        std::memcpy(buffer, data_->data() + at_, k);
        at_ += k;
        return int32_t(k);
    }

  private:
    const std::vector<uint8_t>* data_ = nullptr;
    size_t at_ = 0;
};

// The engine side reduced to an error code. There is no output file, because the decoded bytes go
// to `capture` instead.
class BenchEngine : public EngineLink {
  public:
    EngineError error() const override { return error_; }
    void setError(EngineError code) override { error_ = code; }
    int reportProgress() override { return 1; }
    bool noWrite() const override { return false; }
    FileHandle outputFile() const override { return kInvalidFile; }
    // Public so that main can clear it before a decode and read it afterwards.
    EngineError error_ = kOk;
};

// The room still free in the target buffer: `at` moves towards `end`, and the two meet when the
// output is complete.
struct Output {
    uint8_t* at;
    uint8_t* end;
};

// A piece that does not fit is refused whole, with nothing copied: with 100 bytes free, a first
// piece of 60 is taken and a second one returns -1. This keeps a decoder that produces too much
// from writing past the buffer.
int32_t capture(void* context, const uint8_t* bytes, uint32_t length) {
    auto* out = static_cast<Output*>(context);
    if (uint64_t(out->end - out->at) < length) return -1;
    std::memcpy(out->at, bytes, length);
    out->at += length;
    return int32_t(length);
}

// A missing file gives an empty vector, which main takes as the sign to skip it.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> gzip9(const std::vector<uint8_t>& data) {
    z_stream s{};
    // Window bits of 31 are 15 for the 32 KiB window plus 16 for a gzip wrapper. The second 9 is
    // the memory level, zlib's highest.
    deflateInit2(&s, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so the single deflate call with Z_FINISH can complete the stream.
    std::vector<uint8_t> out(deflateBound(&s, data.size()) + 64);
    s.next_in = const_cast<uint8_t*>(data.data());
    s.avail_in = uInt(data.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// A gzip member of one fixed-code deflate block holding every byte as a
// literal (RFC 1951, 3.2.6): what Z_HUFFMAN_ONLY writes when it does not
// fall back to stored blocks.
std::vector<uint8_t> gzipLiteralsOnly(const std::vector<uint8_t>& data) {
    // The ten-byte gzip header: magic bytes, method 8 for deflate, and no flags, so no optional
    // fields follow.
    std::vector<uint8_t> out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 255};
    // Bits wait here until a full byte is ready. At most 7 remain between calls and a call adds at
    // most 9, so the accumulator never comes close to overflowing.
    uint64_t acc = 0;
    uint32_t count = 0;
    auto put = [&](uint32_t bits, uint32_t n) {  // n bits, first bit lowest
        acc |= uint64_t(bits) << count;
        count += n;
        while (count >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            count -= 8;
        }
    };
    auto putCode = [&](uint32_t code, uint32_t n) {  // Huffman codes go first bit highest
        // Reverses the code, because `put` sends the lowest bit first: the letter a (97) has the
        // code 0x91, binary 10010001, and is passed on as 10001001.
        uint32_t r = 0;
        for (uint32_t i = 0; i < n; ++i) r |= ((code >> i) & 1) << (n - 1 - i);
        put(r, n);
    };
    put(1, 1);  // last block
    // The block type is a plain number, not a Huffman code, so it goes through `put` without
    // reversal.
    put(1, 2);  // fixed codes
    for (uint8_t b : data) {
        // The fixed table gives bytes 0 to 143 eight bits and the rest nine: 200 becomes 0x190 +
        // 56 = 0x1C8. Uniform random bytes therefore average about 8.44 bits, and the stream is
        // larger than its data.
        if (b < 144)
            putCode(0x30 + b, 8);
        else
            putCode(0x190 + (b - 144), 9);
    }
    putCode(0, 7);  // end of block
    // The gzip trailer starts on a byte boundary, so the last byte is filled with zeros: 3 pending
    // bits get 5 more.
    if (count) put(0, 8 - count);
    uint32_t crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
    uint32_t size = uint32_t(data.size());
    // The trailer is the CRC-32 and then the length modulo 2^32, both low byte first. inflate
    // checks both before it reports the end of the stream.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(size >> (8 * i)));
    return out;
}

template <class F>
double seconds(F run) {
    auto t0 = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// `first` picks the opening bracket or a comma and is then cleared, so all rows must share one
// flag. The ratio is ours over the peer's for sizes too, where below 1 means smaller. A peer value
// of 0 prints a ratio of 0 instead of dividing by it.
void row(bool& first, const std::string& name, const char* unit, double ours, const char* peer,
         double peerValue) {
    std::printf(
        "%s\n  {\"name\": \"%s\", \"unit\": \"%s\", \"ours\": %.6g, \"peer\": \"%s\", "
        "\"peerValue\": %.6g, \"ratio\": %.4f}",
        first ? "[" : ",", name.c_str(), unit, ours, peer, peerValue,
        peerValue ? ours / peerValue : 0.0);
    first = false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lz_bench <data folder> [method ...]\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<uint32_t> methods;
    bool noFilter = false;
    bool delta = false;
    // Switches and method numbers may be mixed in any order, and the methods run in the order
    // given.
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-filter")
            noFilter = true;
        else if (std::string(argv[i]) == "--delta")
            delta = true;
        else
            methods.push_back(uint32_t(std::atoi(argv[i])));
    }
    if (methods.empty()) methods = {1, 2, 3, 4};
    const char* files[] = {"text.txt", "exe.bin", "audio.wav", "image.bmp", "random.bin"};

    // One decoder serves all files and methods, so creating it is not timed. It reaches its input,
    // counters and error code through these objects, which must therefore outlive it and be reset
    // before each decode.
    MemorySource source;
    auto bits = std::make_unique<BitInput>(&source);
    BenchEngine engine;
    EntryDecodeState state{};
    DecoderLink link{&engine, &state, bits.get()};
    LzDecoder* decoder = createLzDecoder(link);
    bool first = true;
    int status = 0;

    for (const char* file : files) {
        std::vector<uint8_t> data = readFile(folder + "/" + file);
        if (data.empty()) {
            std::fprintf(stderr, "lz_bench: %s missing, skipped\n", file);
            continue;
        }
        std::string label = file;
        label = label.substr(0, label.find('.'));
        std::vector<uint8_t> gz = gzip9(data);
        const bool random = label == "random";
        std::vector<uint8_t> literals = random ? gzipLiteralsOnly(data) : std::vector<uint8_t>();
        // All decoders write to this one buffer, so its content belongs to whichever ran last.
        std::vector<uint8_t> plain(data.size());
        // Sets up a new zlib state per call, so that cost is part of the time. Anything but
        // Z_STREAM_END, such as a wrong checksum or too little room, makes the run fail.
        auto inflateStream = [&](std::vector<uint8_t>& stream) {
            z_stream z{};
            inflateInit2(&z, 31);
            z.next_in = stream.data();
            z.avail_in = uInt(stream.size());
            z.next_out = plain.data();
            z.avail_out = uInt(plain.size());
            int rc = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            if (rc != Z_STREAM_END) status = 1;
        };
        auto inflateOnce = [&] { inflateStream(gz); };
        auto inflateLiteralsOnce = [&] { inflateStream(literals); };
        // Reused for all rounds on this file and released at the end of the loop body. The
        // `continue` statements below belong to the inner loop, so they do not bypass that.
        libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
        auto libdeflateOnce = [&] {
            // Given this pointer, libdeflate also accepts output shorter than the buffer, so the
            // length has to be compared separately.
            size_t got = 0;
            if (libdeflate_gzip_decompress(ld, gz.data(), gz.size(), plain.data(), plain.size(),
                                           &got) != LIBDEFLATE_SUCCESS ||
                got != plain.size())
                status = 1;
        };
        const double mb = double(data.size()) / 1e6;
        for (uint32_t m : methods) {
            EncoderSettings settings;
            settings.method = m;
            if (noFilter) settings.filter = FilterChoice::kNone;
            // Applied last, so --delta wins if both switches are given.
            if (delta) settings.filter = FilterChoice::kDelta;
            std::string error;
            auto encoder = makeLzEncoder(settings, error);
            EncodedEntry entry;
            // A method that cannot encode the file costs its own rows and sets the exit status;
            // the other methods still run.
            if (!encoder || !encoder->encode(data.data(), data.size(), file, false, entry, error)) {
                std::fprintf(stderr, "lz_bench: %s: %s\n", file, error.c_str());
                status = 1;
                continue;
            }
            // The selector counts doublings from 32 KiB: 0 gives 32 KiB and 3 gives 256 KiB.
            const uint32_t window = 1u << (15 + entry.windowSelector);
            bool ok = true;
            auto decodeOnce = [&] {
                // A decode uses up the source and the counters, so each round restores them.
                // Without the rewind the second round would find no input.
                source.set(&entry.packed);
                state = EntryDecodeState{};
                state.crc = 0xFFFFFFFFu;
                state.unpackedSize = data.size();
                state.writeLeft = int64_t(data.size());
                state.packedLeft = entry.packed.size();
                state.x86FileSize = int32_t(uint32_t(data.size()));
                // An error left from an earlier decode would otherwise be counted against this
                // one.
                engine.error_ = kOk;
                Output out{plain.data(), plain.data() + plain.size()};
                // `out` is new in each call, so the decoder must be given its current address
                // before every decode.
                setLzOutputCapture(decoder, capture, &out);
                decodeLz(decoder, entry.hasFilterHeader, 0, window);
                // One failed round keeps `ok` false for good. Exact filling is required too, so
                // short output fails even when no error was set.
                ok = ok && engine.error_ == kOk && out.at == plain.data() + plain.size();
            };
            // Alternate the two so that a change in machine load hits both.
            double oursSeconds = 1e9, zlibSeconds = 1e9, libdeflateSeconds = 1e9;
            double literalsSeconds = 1e9;
            auto start = Clock::now();
            // At least 5 rounds, then more until 2 seconds or 400 rounds are reached: rounds of
            // 0.1 s give about 20, rounds of 1 s just 5.
            for (int round = 0;
                 round < 5 ||
                 (std::chrono::duration<double>(Clock::now() - start).count() < 2.0 && round < 400);
                 ++round) {
                oursSeconds = std::min(oursSeconds, seconds(decodeOnce));
                zlibSeconds = std::min(zlibSeconds, seconds(inflateOnce));
                libdeflateSeconds = std::min(libdeflateSeconds, seconds(libdeflateOnce));
                if (random)
                    literalsSeconds = std::min(literalsSeconds, seconds(inflateLiteralsOnce));
            }
            if (random) {
                // Other decoders have overwritten the buffer since, so one more untimed run comes
                // right before the comparison.
                inflateLiteralsOnce();
                if (plain != data) {
                    std::fprintf(stderr,
                                 "lz_bench: the literal-only stream does not inflate back\n");
                    status = 1;
                }
            }
            // Repeated untimed for the same reason: the last timed run left a peer's output in the
            // buffer, which would hide a fault of ours.
            decodeOnce();
            if (!ok || plain != data) {
                std::fprintf(stderr, "lz_bench: %s method %u does not decode back\n", file, m);
                status = 1;
            }
            std::string base = "lz m" + std::to_string(m) + " " + label;
            row(first, base + " decode", "MB/s, higher is better", mb / oursSeconds, "zlib inflate",
                mb / zlibSeconds);
            row(first, base + " decode", "MB/s, higher is better", mb / oursSeconds, "libdeflate",
                mb / libdeflateSeconds);
            if (random)
                row(first, base + " decode", "MB/s, higher is better", mb / oursSeconds,
                    "zlib inflate, Huffman-only literals", mb / literalsSeconds);
            row(first, base + " size", "bytes, lower is better", double(entry.packed.size()),
                "gzip -9", double(gz.size()));
        }
        if (label == "text" || label == "exe") {
            // The best level's compression speed and size, against deflate -9.
            EncoderSettings settings;
            settings.method = 4;
            settings.level = 9;
            std::string error;
            auto encoder = makeLzEncoder(settings, error);
            EncodedEntry entry;
            bool ok = false;
            // Compression is timed once on each side, not as the best of many rounds. A null
            // encoder leaves `ok` false.
            double oursSeconds = seconds([&] {
                ok =
                    encoder && encoder->encode(data.data(), data.size(), file, false, entry, error);
            });
            double zlibSeconds = seconds([&] { gz = gzip9(data); });
            if (!ok) {
                std::fprintf(stderr, "lz_bench: %s -m 4 -9: %s\n", file, error.c_str());
                status = 1;
            } else {
                std::string base = "lz m4 -9 " + label;
                row(first, base + " compress", "MB/s, higher is better", mb / oursSeconds,
                    "zlib deflate -9", mb / zlibSeconds);
                row(first, base + " size", "bytes, lower is better", double(entry.packed.size()),
                    "gzip -9", double(gz.size()));
            }
            // Level 9 parses near-optimally, level 8 lazily: the parser's gain.
            for (uint32_t m : methods) {
                // Index 0 holds the size at level 9 and index 1 the size at level 8.
                size_t sizes[2] = {0, 0};
                for (int level : {9, 8}) {
                    EncoderSettings s;
                    s.method = m;
                    s.level = level;
                    auto enc = makeLzEncoder(s, error);
                    EncodedEntry e;
                    if (!enc || !enc->encode(data.data(), data.size(), file, false, e, error)) {
                        std::fprintf(stderr, "lz_bench: %s -m %u -%d: %s\n", file, m, level,
                                     error.c_str());
                        status = 1;
                    }
                    sizes[level == 8] = e.packed.size();
                }
                std::string base = "lz m" + std::to_string(m) + " -9 " + label + " size";
                // Method 4 already has its gzip row under this same name from the block above.
                if (m != 4)
                    row(first, base, "bytes, lower is better", double(sizes[0]), "gzip -9",
                        double(gz.size()));
                const std::string peer = "lz m" + std::to_string(m) + " -8 (lazy parser)";
                row(first, base, "bytes, lower is better", double(sizes[0]), peer.c_str(),
                    double(sizes[1]));
            }
        }
        libdeflate_free_decompressor(ld);
    }
    // `first` is still set if no row was printed, and an empty array keeps the output valid JSON.
    std::printf("%s\n", first ? "[]" : "\n]");
    destroyLzDecoder(decoder);
    return status;
}
