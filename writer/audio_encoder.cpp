// Method 5 compressor: a PCM WAV file's samples are coded, its header and
// anything after the samples are kept as lead and trail bytes. Files that
// are not such WAVs are stored whole as lead bytes, so forcing the method
// never fails.
#include <memory>
#include <vector>

#include "decoders/crc32.h"
#include "writer/audio_stream.h"
#include "writer/audio_wav.h"
#include "writer/encoder.h"

namespace zbx {
namespace {

constexpr uint64_t kLargestEntry = 0xFFFFFFFFu;

class AudioEncoder : public EntryEncoder {
  public:
    explicit AudioEncoder(const EncoderSettings& settings) { options_.level = settings.level; }

    // The stream's sizes are 32-bit fields, so an entry of this method is
    // held whole; larger files are stored by the caller.
    bool encodeStream(EntrySource& source, const std::string&, bool, PackedSink& sink,
                      EncodedEntry& out, std::string& error) override {
        if (source.size() > kLargestEntry) {
            error = "file too large for method 5";
            return false;
        }
        std::vector<uint8_t> bytes(size_t(source.size()));
        if (!source.read(0, bytes.data(), bytes.size())) {
            error = "cannot read the entry's data";
            return false;
        }
        const uint8_t* data = bytes.data();
        const size_t size = bytes.size();
        WavLayout layout;
        AudioStream stream;
        bool coded = false;
        if (parseWav(data, size, layout)) {
            AudioSamples samples;
            samples.data = data + layout.sampleOffset;
            samples.sampleBytes = layout.sampleBytes;
            samples.channels = layout.channels;
            samples.bitsPerSample = layout.bitsPerSample;
            size_t end = layout.sampleOffset + layout.sampleBytes;
            coded = writeAudioStream(data, layout.sampleOffset, samples, data + end, size - end,
                                     options_, stream);
        }
        if (!coded) {
            AudioSamples none;
            none.bitsPerSample = 8;
            if (!writeAudioStream(data, size, none, nullptr, 0, options_, stream)) {
                error = "file too large for method 5";
                return false;
            }
        }
        if (!sink.write(stream.packed.data(), stream.packed.size())) {
            error = "cannot keep the packed data";
            return false;
        }
        out.method = 5;
        out.windowSelector = 0;
        out.hasFilterHeader = false;
        // The entry's CRC covers the stream header before the file's bytes.
        uint32_t crc = crc32Update(0xFFFFFFFFu, stream.header, sizeof(stream.header));
        out.storedCrc = crc32Update(crc, data, size);
        out.hasStoredCrc = true;
        return true;
    }

  private:
    AudioStreamOptions options_;
};

}  // namespace

std::unique_ptr<EntryEncoder> makeAudioEncoder(const EncoderSettings& settings, std::string&) {
    return std::make_unique<AudioEncoder>(settings);
}

}  // namespace zbx
