// Decode speed and size of method 5 against libFLAC at level 8, both in this
// process on the same WAV files. Without arguments it makes a speech file
// with espeak-ng and music-like files with sox.
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/audio_test_support.h"
#include "writer/audio_wav.h"
#include "writer/encoder.h"

using namespace zbx;

namespace {

// A file that cannot be opened gives an empty vector, the same result as an empty file, so a
// caller cannot tell the two apart.
std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    return data;
}

// ---- FLAC in memory --------------------------------------------------------
struct FlacSink {
    std::vector<uint8_t> bytes;
};
// libFLAC calls this with consecutive pieces of the stream, and `user` is the sink passed last to
// init_stream. The encoder gets no seek callback, so it cannot go back and rewrite its header, and
// appending in call order is enough.
FLAC__StreamEncoderWriteStatus flacWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                         size_t bytes, uint32_t, uint32_t, void* user) {
    auto* sink = static_cast<FlacSink*>(user);
    sink->bytes.insert(sink->bytes.end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// `pcm` points at the first sample, not at the WAV header. The layout supplies the sample format
// and the length to read.
std::vector<uint8_t> flacEncode(const uint8_t* pcm, const WavLayout& w) {
    FlacSink sink;
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, w.channels);
    FLAC__stream_encoder_set_bits_per_sample(e, w.bitsPerSample);
    // A header rate of 0 is replaced so that the encoder has a usable one. The rate does not alter
    // the sample values.
    FLAC__stream_encoder_set_sample_rate(e, w.sampleRate ? w.sampleRate : 44100);
    FLAC__stream_encoder_set_compression_level(e, 8);
    // The settings above have to come first, because libFLAC refuses changes once the stream is
    // initialised.
    FLAC__stream_encoder_init_stream(e, flacWrite, nullptr, nullptr, nullptr, &sink);
    // Counts single values over all channels: 1,000 bytes of 16-bit stereo are 500 values, and the
    // division by channels below turns them into the 250 frames that libFLAC expects.
    size_t samples = w.sampleBytes / (w.bitsPerSample / 8);
    std::vector<FLAC__int32> buf(samples);
    // 16-bit samples are little-endian and the cast restores the sign, so bytes FF FF become -1.
    // 8-bit WAV samples are unsigned around 128, so 0 becomes -128 and 255 becomes 127.
    for (size_t i = 0; i < samples; ++i)
        buf[i] =
            w.bitsPerSample == 16 ? int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8) : int(pcm[i]) - 128;
    FLAC__stream_encoder_process_interleaved(e, buf.data(), uint32_t(samples / w.channels));
    // Finishing pushes the last partial block through flacWrite, so the sink is complete only
    // after this call.
    FLAC__stream_encoder_finish(e);
    FLAC__stream_encoder_delete(e);
    return sink.bytes;
}

// State for both ends of one decode: flacRead advances `pos` through the borrowed input and
// flacFrame appends to `out`. The input vector must outlive the decode.
struct FlacSource {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
    std::vector<uint8_t> out;
};
// `*n` holds the room in the buffer on entry and the bytes delivered on return. With 10 bytes left
// and room for 4, the calls deliver 4, 4 and 2, then 0 with the end status that stops the decoder.
FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* n,
                                       void* user) {
    auto* s = static_cast<FlacSource*>(user);
    size_t left = s->bytes->size() - s->pos;
    if (left == 0) {
        *n = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    if (*n > left) *n = left;
    std::memcpy(buffer, s->bytes->data() + s->pos, *n);
    s->pos += *n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}
// libFLAC delivers one array per channel, so the loops interleave them frame by frame as in a WAV
// file.
FLAC__StreamDecoderWriteStatus flacFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const channel[], void* user) {
    auto* s = static_cast<FlacSource*>(user);
    uint32_t n = frame->header.blocksize, c = frame->header.channels;
    size_t at = s->out.size();
    // Two bytes are stored per sample at any depth, so 8-bit audio takes twice its WAV size here.
    // That is why main reserves sampleBytes * 2.
    s->out.resize(at + size_t(n) * c * 2);
    uint8_t* p = s->out.data() + at;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t k = 0; k < c; ++k, p += 2) {
            // Low byte first: a sample of -2 is stored as FE FF.
            p[0] = uint8_t(channel[k][i]);
            p[1] = uint8_t(channel[k][i] >> 8);
        }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
// libFLAC requires an error callback at initialisation, so this one exists although it does
// nothing.
void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// A new decoder is made per call, so its setup is part of the measured time. Reserving the output
// keeps repeated growth of the vector out of it.
size_t flacDecode(const std::vector<uint8_t>& flac, size_t reserve) {
    FlacSource source;
    source.bytes = &flac;
    source.out.reserve(reserve);
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    FLAC__stream_decoder_init_stream(d, flacRead, nullptr, nullptr, nullptr, nullptr, flacFrame,
                                     nullptr, flacError, &source);
    FLAC__stream_decoder_process_until_end_of_stream(d);
    FLAC__stream_decoder_delete(d);
    return source.out.size();
}

template <class F>
double seconds(F&& run) {
    auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of many rounds, the two decoders taking turns, so a busy machine
// slows both alike.
template <class A, class B>
void bestOfRounds(A&& a, B&& b, double& bestA, double& bestB) {
    // Far longer than a real round, so the first measurement replaces it.
    bestA = bestB = 1e9;
    for (int round = 0; round < 15; ++round) {
        bestA = std::min(bestA, seconds(a));
        bestB = std::min(bestB, seconds(b));
    }
}

}  // namespace

int main(int argc, char** argv) {
    int level = 5;      // the tool's default
    bool rows = false;  // JSON lines for bench/run; the table goes to stderr
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--level=", 8) == 0)
            level = std::atoi(argv[i] + 8);
        else if (std::strcmp(argv[i], "--rows") == 0)
            rows = true;
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: audio_bench [--level=N] [--rows] FILE.wav...\n");
        return 2;
    }
    // With --rows the table moves to stderr, which leaves stdout to the JSON lines.
    FILE* table = rows ? stderr : stdout;
    std::fprintf(table, "method 5 at level %d against libFLAC at level 8\n", level);
    std::fprintf(table, "%-24s %9s %9s %9s %7s %9s %9s %7s\n", "file", "wav", "m5", "flac-8",
                 "size", "m5 MB/s", "flac MB/s", "speed");
    for (const std::string& path : files) {
        std::vector<uint8_t> wav = readFile(path);
        WavLayout layout;
        if (!parseWav(wav.data(), wav.size(), layout)) {
            std::fprintf(stderr, "%s: not a PCM WAV\n", path.c_str());
            continue;
        }
        EncoderSettings settings;
        settings.method = 5;
        settings.level = level;
        std::string error;
        EncodedEntry entry;
        // Our encoder gets the whole WAV, header included, and must restore all of it. FLAC below
        // gets the samples alone.
        makeAudioEncoder(settings, error)
            ->encode(wav.data(), wav.size(), path, false, entry, error);
        std::vector<uint8_t> flac = flacEncode(wav.data() + layout.sampleOffset, layout);

        // Checked before timing, so no figures are printed for a stream that does not restore the
        // exact file. A mismatch ends the run, whereas a file that does not parse is merely
        // skipped.
        test::DecodeResult check = test::decodeStream(entry.packed);
        if (check.error != 0 || check.output != wav) {
            std::fprintf(stderr, "%s: ROUND TRIP FAILED (%u)\n", path.c_str(), check.error);
            return 1;
        }
        // Both rates use this same count of sample bytes, so the speed column reduces to a ratio
        // of times: 0.02 s against 0.03 s gives 1.50.
        double mb = double(layout.sampleBytes) / 1e6;
        if (std::getenv("AUDIO_BENCH_PROFILE")) {  // decode only, for a profiler
            for (int i = 0; i < 50; ++i) test::decodeStream(entry.packed, {.noWrite = true});
            continue;
        }
        double ours, theirs;
        bestOfRounds([&] { test::decodeStream(entry.packed, {.noWrite = true}); },
                     [&] { flacDecode(flac, layout.sampleBytes * 2); }, ours, theirs);
        // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is
        // kept.
        std::string name = path.substr(path.find_last_of('/') + 1);
        std::fprintf(table, "%-24s %9zu %9zu %9zu %7.3f %9.1f %9.1f %7.2f\n", name.c_str(),
                     wav.size(), entry.packed.size(), flac.size(),
                     double(entry.packed.size()) / flac.size(), mb / ours, mb / theirs,
                     theirs / ours);
        if (rows) {
            std::printf(
                "{\"name\": \"audio m5 %s decode\", \"unit\": \"MB/s, higher is better\", "
                "\"ours\": %.1f, \"peer\": \"libFLAC decode of flac -8\", "
                "\"peerValue\": %.1f}\n",
                name.c_str(), mb / ours, mb / theirs);
            std::printf(
                "{\"name\": \"audio m5 %s size\", \"unit\": \"bytes, lower is better\", "
                "\"ours\": %zu, \"peer\": \"flac -8 (libFLAC level 8)\", "
                "\"peerValue\": %zu}\n",
                name.c_str(), entry.packed.size(), flac.size());
        }
    }
    std::fprintf(table,
                 "size = m5 / flac-8 (goal <= 1.05); speed = m5 decode MB/s / flac decode MB/s "
                 "(goal >= 1.0)\n");
    return 0;
}
