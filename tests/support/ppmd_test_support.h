// Shared pieces of the method 6 tests: an engine stand-in around the decoder,
// byte sources and sinks for the published coder, sample data and the
// python3-ppmd oracle.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoders/bit_input.h"
#include "decoders/crc32.h"
#include "decoders/decoder_api.h"
#include "decoders/ppmd_decoder.h"
#include "decoders/ppmd_coding.h"
#include "decoders/range_decoder.h"
#include "writer/range_encoder.h"

namespace zbx::ppmdtest {

using Bytes = std::vector<uint8_t>;

// ---- byte streams for the published coder (plain bytes, no bit input) ----
struct ByteSource {
    const Bytes* bytes;
    size_t pos = 0;
    // Gives one whole byte whatever bit count is asked for. Past the end it returns 0 and pos
    // stays put, so a coder that reads ahead does not run off the vector.
    uint32_t getBits(uint32_t) { return pos < bytes->size() ? (*bytes)[pos++] : 0; }
};
struct ByteSink {
    Bytes bytes;
    void putByte(uint32_t b) { bytes.push_back(static_cast<uint8_t>(b)); }
};
using PublishedDecoder = RangeDecoderT<1u << 15, ByteSource>;
using PublishedEncoder = RangeEncoderT<1u << 15, ByteSink>;

// Our model with the published coder: symbols, optional end marker, flush.
inline Bytes encodePublished(const Bytes& data, uint32_t order, uint32_t memory, bool endMarker,
                             uint32_t* restarts = nullptr) {
    PpmdModel model;
    EXPECT_TRUE(model.allocate(memory));
    model.start(order);
    ByteSink sink;
    PublishedEncoder rc(&sink);
    rc.start();
    // Coding a symbol also updates the model, so a decoder can follow only if it starts with the
    // same order and memory size.
    for (uint8_t b : data) ppmdEncodeSymbol(model, rc, b);
    // The symbol -1 stands for the end marker. It has to be coded before flush(), which finishes
    // the stream.
    if (endMarker) ppmdEncodeSymbol(model, rc, -1);
    rc.flush();
    if (restarts) *restarts = model.restarts();
    return sink.bytes;
}

// Stops after count symbols or at the first negative one, so the result can be shorter than count.
// A stream written without an end marker has nothing to stop on, so count must then be its exact
// length.
inline Bytes decodePublished(const Bytes& stream, uint32_t order, uint32_t memory, size_t count,
                             uint32_t* restarts = nullptr) {
    PpmdModel model;
    EXPECT_TRUE(model.allocate(memory));
    model.start(order);
    ByteSource source{&stream};
    PublishedDecoder rc(&source);
    rc.start();
    Bytes out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        int symbol = ppmdDecodeSymbol(model, rc);
        if (symbol < 0) break;
        out.push_back(static_cast<uint8_t>(symbol));
    }
    if (restarts) *restarts = model.restarts();
    return out;
}

// ---- sample data ----------------------------------------------------------
inline Bytes readFile(const std::string& path) {
    // A file that cannot be opened yields an empty vector and no error; sampleText relies on this
    // to pass over absent licence texts.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// English-like text of `size` bytes: the system's licence texts when they are
// there, continued by sentences drawn from their words (so the text does not
// simply repeat and the model keeps growing).
inline Bytes sampleText(size_t size) {
    Bytes text;
    for (const char* name : {"GPL-3", "Apache-2.0", "LGPL-2.1", "Artistic", "MPL-2.0"}) {
        Bytes part = readFile(std::string("/usr/share/common-licenses/") + name);
        text.insert(text.end(), part.begin(), part.end());
    }
    std::vector<std::string> words;
    std::string word;
    // Splits the text into runs of letters. A word is stored when the next non-letter arrives, so
    // one that ends exactly at the end of the text is not stored.
    for (uint8_t c : text) {
        if (std::isalpha(c)) {
            word.push_back(static_cast<char>(c));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    // With few or no licence texts the collected words are replaced by this list, which also keeps
    // words from being empty when the modulo below is taken.
    if (words.size() < 50) {
        words = {"the",          "archive", "holds", "every",   "file",     "of",    "an",
                 "installation", "program", "and",   "its",     "settings", "which", "are",
                 "read",         "when",    "it",    "starts",  "from",     "a",     "temporary",
                 "folder",       "that",    "is",    "removed", "after",    "run",   "has",
                 "ended",        "with",    "exit",  "code"};
    }
    // The fixed seed makes the sentences repeatable, though the text still depends on which
    // licence files the system has.
    std::mt19937 random(12345);
    while (text.size() < size) {
        // Sentences of 4 to 17 words; the last word gets a full stop, the others a space.
        uint32_t length = 4 + random() % 14;
        for (uint32_t i = 0; i < length; ++i) {
            const std::string& w = words[random() % words.size()];
            text.insert(text.end(), w.begin(), w.end());
            text.push_back(i + 1 == length ? '.' : ' ');
        }
        text.push_back(random() % 5 == 0 ? '\n' : ' ');
    }
    // Cuts the last sentence, or the licence texts themselves when they are already longer than
    // size.
    text.resize(size);
    return text;
}

// Machine code and tables: the test program itself.
inline Bytes sampleBinary(size_t size) {
    Bytes exe = readFile("/proc/self/exe");
    // Only ever shortens: a program smaller than size comes back whole, so use the returned
    // length.
    if (exe.size() > size) exe.resize(size);
    return exe;
}

// ---- the python3-ppmd oracle (Debian package python3-ppmd, module ppmd) ----
class Oracle {
  public:
    static bool available() {
        // -1 means not yet probed. The first call starts the interpreter and stores 1 or 0, and
        // later calls reuse that answer.
        static int state = -1;
        if (state < 0)
            state = std::system("/usr/bin/python3 -c 'import ppmd' >/dev/null 2>&1") == 0;
        return state == 1;
    }

    // The published Ppmd8Encoder (restore method 0) with its end marker.
    static Bytes encode(const Bytes& data, uint32_t order, uint32_t memory) {
        return run("enc", data, order, memory, 0);
    }
    // Decodes `count` symbols of a published stream.
    static Bytes decode(const Bytes& stream, uint32_t order, uint32_t memory, size_t count) {
        return run("dec", stream, order, memory, count);
    }

  private:
    static Bytes run(const char* mode, const Bytes& input, uint32_t order, uint32_t memory,
                     size_t count) {
        std::string dir = tempDir();
        std::string script = dir + "/oracle.py", in = dir + "/in.bin", out = dir + "/out.bin";
        {
            // Both streams live in this block, so they are flushed and closed before the
            // interpreter opens the files.
            std::ofstream s(script);
            s << "import io, sys, ppmd\n"
                 "mode, order, mem, src, dst, n = sys.argv[1], int(sys.argv[2]), "
                 "int(sys.argv[3]), sys.argv[4], sys.argv[5], int(sys.argv[6])\n"
                 "data = open(src, 'rb').read()\n"
                 "if mode == 'enc':\n"
                 "    b = io.BytesIO()\n"
                 "    e = ppmd.Ppmd8Encoder(b, order, mem, 0)\n"
                 "    e.encode(data)\n"
                 "    e.flush()\n"
                 "    e.close()\n"
                 "    r = b.getvalue()\n"
                 "else:\n"
                 "    d = ppmd.Ppmd8Decoder(io.BytesIO(data), order, mem, 0)\n"
                 "    r = d.decode(n)\n"
                 "    d.close()\n"
                 "open(dst, 'wb').write(r)\n";
            std::ofstream f(in, std::ios::binary);
            f.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
        }
        // The argument order must match the sys.argv indexes in the script. Paths go in unquoted,
        // which works because the temporary directory's name has no spaces or shell characters.
        std::string command = "/usr/bin/python3 " + script + " " + mode + " " +
                              std::to_string(order) + " " + std::to_string(memory) + " " + in +
                              " " + out + " " + std::to_string(count);
        int rc = std::system(command.c_str());
        // A failed run marks the test as failed but does not leave this function, so the clean-up
        // below still happens; if no output was written, the result is empty.
        EXPECT_EQ(rc, 0) << command;
        Bytes result = readFile(out);
        std::remove(in.c_str());
        std::remove(out.c_str());
        std::remove(script.c_str());
        // rmdir removes only an empty directory, so the three files have to go first.
        rmdir(dir.c_str());
        return result;
    }
    static std::string tempDir() {
        // mkdtemp replaces the X characters in place, so this must be a writable array. The
        // returned pointer points into it, and the std::string result copies the name before the
        // array goes away.
        char pattern[] = "/tmp/zobrix-ppmd-XXXXXX";
        const char* dir = mkdtemp(pattern);
        EXPECT_NE(dir, nullptr);
        return dir ? dir : "/tmp";
    }
};

// ---- the engine side of a method 6 decoder --------------------------------
class PackedBytes : public PackedSource {
  public:
    void set(Bytes bytes) {
        bytes_ = std::move(bytes);
        pos_ = 0;
    }
    int32_t read(uint8_t* buffer, uint32_t n) override {
        size_t left = bytes_.size() - pos_;
        uint32_t count = static_cast<uint32_t>(left < n ? left : n);
        std::memcpy(buffer, bytes_.data() + pos_, count);
        pos_ += count;
        // With 5 bytes left and n = 8, 5 are copied, 3 are zeroed and 5 is returned, so the buffer
        // holds no stale bytes.
        if (count < n) std::memset(buffer + count, 0, n - count);
        return static_cast<int32_t>(count);
    }

  private:
    Bytes bytes_;
    size_t pos_ = 0;
};

class FakeEngine : public EngineLink {
  public:
    EngineError error() const override { return error_; }
    void setError(EngineError code) override {
        // Keeps the first error, so a cancel that follows a decoding error does not hide it.
        if (error_ == kOk) error_ = code;
    }
    int reportProgress() override {
        ++reports;
        // Counts from 1: cancelAfter = 1 refuses the first report, and those after it as well; 0
        // turns cancelling off. PpmdPass::decode does not reset reports, so the count runs on
        // across entries.
        if (cancelAfter && reports >= cancelAfter) {
            setError(kErrCancelled);
            return 0;
        }
        return 1;
    }
    bool noWrite() const override { return testOnly; }
    FileHandle outputFile() const override { return kInvalidFile; }

    EngineError error_ = kOk;
    bool testOnly = false;
    uint32_t reports = 0;
    uint32_t cancelAfter = 0;
};

// One decoder object living over several entries, as in an engine pass.
class PpmdPass {
  public:
    // source_ is declared before bits_ and so is ready for it. The decoder is linked to members of
    // this object and the callback gets this, so the object must stay where it was built.
    PpmdPass() : bits_(&source_) {
        link_ = DecoderLink{&engine, &state, &bits_};
        decoder_ = createPpmdDecoder(link_);
        setPpmdOutputCapture(decoder_, &PpmdPass::capture, this);
    }
    ~PpmdPass() { destroyPpmdDecoder(decoder_); }

    struct Result {
        EngineError error;
        Bytes output;
        uint32_t crc;
        uint64_t progressTotal;
    };

    // Replaces the source bytes, state, error and output but keeps the decoder and bit input, so
    // whatever the decoder holds between entries carries over. Settings such as failWritesAfter
    // and testOnly also stay as the test left them.
    Result decode(const Bytes& packed, uint64_t unpackedSize, bool hasFilterHeader = false) {
        source_.set(packed);
        engine.error_ = kOk;
        state = EntryDecodeState{};
        state.crc = 0xFFFFFFFFu;
        state.unpackedSize = unpackedSize;
        state.packedLeft = packed.size();
        state.writeLeft = static_cast<int64_t>(unpackedSize);
        state.x86FileSize = static_cast<int32_t>(unpackedSize);  // as the engine sets it
        output_.clear();
        decodePpmd(decoder_, hasFilterHeader ? 1 : 0, 0);
        return Result{engine.error_, output_, state.crc, state.progressTotal};
    }

    PpmdDecoder* decoder() { return decoder_; }

    FakeEngine engine;
    EntryDecodeState state{};
    int32_t failWritesAfter = -1;  // pieces accepted before a short write

  private:
    static int32_t capture(void* context, const uint8_t* bytes, uint32_t length) {
        PpmdPass* self = static_cast<PpmdPass*>(context);
        // With failWritesAfter = 2, two pieces are stored and the count drops to 0; the third and
        // later pieces are dropped and answered with half their length. The default -1 skips both
        // tests, so no write fails.
        if (self->failWritesAfter == 0) return static_cast<int32_t>(length / 2);
        if (self->failWritesAfter > 0) --self->failWritesAfter;
        self->output_.insert(self->output_.end(), bytes, bytes + length);
        return static_cast<int32_t>(length);
    }

    PackedBytes source_;
    BitInput bits_;
    DecoderLink link_{};
    PpmdDecoder* decoder_ = nullptr;
    Bytes output_;
};

// Same seed as decode() gives state.crc and no final inversion here, so the value compares
// directly with Result::crc.
inline uint32_t crcOf(const Bytes& bytes) {
    return crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size());
}

}  // namespace zbx::ppmdtest
