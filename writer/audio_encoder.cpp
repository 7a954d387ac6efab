// Method 5 compressor: a PCM WAV file's samples are coded, its header and
// anything after the samples are kept as lead and trail bytes. Files that
// are not such WAVs are stored whole as lead bytes, so forcing the method
// never fails. The file is read front to back in pieces, never held whole.
#include <memory>

#include "writer/audio_stream.h"
#include "writer/audio_wav.h"
#include "writer/encoder.h"

namespace zbx {
namespace {

constexpr uint64_t kLargestEntry = 0xFFFFFFFFu;

// The WAV's samples when the stream can code them, else the whole file as
// lead bytes.
AudioStreamLayout layoutOf(EntrySource& source) {
    const uint64_t size = source.size();
    WavLayout wav;
    if (parseWav(source, wav)) {
        AudioStreamLayout coded;
        coded.leadBytes = wav.sampleOffset;
        coded.sampleBytes = wav.sampleBytes;
        coded.trailBytes = size - wav.sampleOffset - wav.sampleBytes;
        coded.channels = wav.channels;
        coded.bitsPerSample = wav.bitsPerSample;
        if (audioStreamCodable(coded)) return coded;
    }
    AudioStreamLayout whole;
    whole.leadBytes = size;
    return whole;
}

class AudioEncoder : public EntryEncoder {
  public:
    explicit AudioEncoder(const EncoderSettings& settings) { options_.level = settings.level; }

    // The stream's sizes are 32-bit fields; larger files are stored by the
    // caller.
    bool encodeStream(EntrySource& source, const std::string&, bool, PackedSink& sink,
                      EncodedEntry& out, std::string& error) override {
        if (source.size() > kLargestEntry) {
            error = "file too large for method 5";
            return false;
        }
        AudioStreamSummary summary;
        switch (writeAudioStream(source, layoutOf(source), options_, sink, summary)) {
            case AudioStreamResult::kWritten:
                break;
            case AudioStreamResult::kNotCodable:
                error = "file too large for method 5";
                return false;
            case AudioStreamResult::kReadFailed:
                error = "cannot read the entry's data";
                return false;
            case AudioStreamResult::kSinkFailed:
                error = "cannot keep the packed data";
                return false;
        }
        out.method = 5;
        out.windowSelector = 0;
        out.hasFilterHeader = false;
        // The entry's CRC covers the stream header before the file's bytes.
        out.storedCrc = summary.storedCrc;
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
