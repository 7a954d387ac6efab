// 8-bit audio: per sample one residual byte from an adaptive byte model
// chosen by the previous residual, turned into the sample by the channel's
// byte predictor.
#include "decoders/bit_input.h"
#include "decoders/audio_decoder.h"

namespace zbx {

void AudioDecoder::resetByteChannels(uint32_t channels) {
    for (uint32_t c = 0; c < channels; ++c) {
        byteChannels_[c]->predictor.reset();
        for (AudioByteModel& model : byteChannels_[c]->models) model.reset();
    }
}

// The models mark the range decoder corrupt with every error they set, so the
// loops look at it per sample and ask the engine only where its answer can
// change: after a flush (a write, the progress report).
bool AudioDecoder::putSample(uint32_t b) {
    buffer_[fill_++] = uint8_t(b);
    if (fill_ < bufferSize_) return true;
    flush();
    return error() == 0;
}

void AudioDecoder::decodeBytes(const AudioHeader& header) {
    uint32_t channels = header.channels;
    if (channels == 0 || header.sampleBytes % channels != 0) {
        fail(kErrDamaged);
        return;
    }
    resetByteChannels(channels);
    // A decoder of its own, kept in registers (the sample stores could alias
    // a member).
    RangeDecoder range(link_.bits);
    range.start();
    EngineLink& engine = *link_.engine;
    uint32_t context[kAudioMaxChannels] = {};
    uint32_t c = 0;
    for (uint32_t i = 0; i < header.sampleBytes; ++i) {
        if ((i & 4095) == 0 && (pastTheEnd() || error() != 0)) {
            if (error() == 0) fail(kErrDamaged);
            break;
        }
        ByteChannel& channel = *byteChannels_[c];
        uint32_t residual = channel.models[context[c]].decodeByte(range, engine);
        context[c] = residual;
        uint32_t b = (residual + channel.predictor.prediction()) & 255;
        channel.predictor.update(b);
        if (!putSample(b) || range.corrupt()) break;
        if (++c == channels) c = 0;
    }
    flush();
}

void AudioDecoder::decodeStereoBytes(const AudioHeader& header) {
    resetByteChannels(2);
    RangeDecoder range(link_.bits);
    range.start();
    EngineLink& engine = *link_.engine;
    ByteChannel& left = *byteChannels_[0];
    ByteChannel& right = *byteChannels_[1];
    uint32_t r1 = 0;
    uint32_t pairs = header.sampleBytes / 2;
    for (uint32_t i = 0; i < pairs; ++i) {
        if ((i & 2047) == 0 && (pastTheEnd() || error() != 0)) {
            if (error() == 0) fail(kErrDamaged);
            break;
        }
        uint32_t r0 = left.models[r1].decodeByte(range, engine);
        r1 = right.models[r0].decodeByte(range, engine);
        uint32_t b0 = (r0 + left.predictor.prediction()) & 255;
        left.predictor.update(b0);
        uint32_t b1 = (r1 + right.predictor.prediction()) & 255;
        right.predictor.update(b1);
        if (!putSample(b0) || range.corrupt()) break;
        if (!putSample(b1) || range.corrupt()) break;
    }
    flush();
}

}  // namespace zbx
