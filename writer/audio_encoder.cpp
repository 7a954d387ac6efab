// Method 5 compressor: a PCM WAV file's samples are coded, its header and
// anything after the samples are kept as lead and trail bytes. Files that
// are not such WAVs are stored whole as lead bytes, so forcing the method
// never fails.
#include <memory>

#include "decoders/crc32.h"
#include "writer/audio_stream.h"
#include "writer/audio_wav.h"
#include "writer/encoder.h"

namespace zbx {
namespace {

class AudioEncoder : public EntryEncoder {
  public:
    explicit AudioEncoder(const EncoderSettings& settings) { options_.level = settings.level; }

    bool encode(const uint8_t* data, size_t size, const std::string&, bool, EncodedEntry& out,
                std::string& error) override {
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
        out.packed = std::move(stream.packed);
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
