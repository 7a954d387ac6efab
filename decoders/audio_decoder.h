// Decoder object of the lossless audio method (method 5): 16-bit audio in
// predicted, Rice-coded blocks; 8-bit audio through a byte predictor and
// adaptive byte models. Internal to the decoder library.
#pragma once

#include <cstdint>
#include <cstring>

#include "decoders/adaptive_models.h"
#include "decoders/audio_byte_model.h"
#include "decoders/audio_predictors.h"
#include "decoders/decoder_api.h"
#include "decoders/range_decoder.h"

namespace zbx {

constexpr uint32_t kAudioHeaderSize = 18;
constexpr uint32_t kAudioMaxChannels = 32;
constexpr uint32_t kAudioBlockFrames = 4608;
constexpr uint32_t kAudioInitialBuffer = 36864;
constexpr uint32_t kAudioRawPiece = 36864;
constexpr uint32_t kAudioFlagIndependentStereo = 1;

struct AudioHeader {
    int32_t leadBytes;
    int32_t trailBytes;
    uint32_t sampleBytes;
    uint32_t channels;
    uint32_t bitsPerSample;
    uint32_t audioFlags;
};

// One channel of a 16-bit block: its parameters and work arrays.
struct ChannelBlock {
    uint32_t lpc;
    uint32_t fixedPredictor;
    uint32_t lpcOrder;
    uint32_t lpcShift;
    uint32_t residualFilter;
    uint32_t adaptiveRice;
    int32_t coef[32];
    int32_t residuals[kAudioBlockFrames];
    int32_t samples[kAudioBlockFrames];
};

// One channel of 8-bit audio: its predictor and one byte model per context.
struct ByteChannel {
    BytePredictor predictor;
    AudioByteModel models[256];
};

class AudioDecoder {
  public:
    bool create(const DecoderLink& link);
    void destroy();
    void decode();

  private:
    EngineError error() const { return link_.engine->error(); }
    void fail(EngineError code) { link_.engine->setError(code); }

    uint32_t getBits(uint32_t n) { return link_.bits->getBits(n); }
    // The stream lies about its length: the packed size is used up, or the
    // file ends before the size its header declares.
    bool pastTheEnd() const { return inputRanOut(*link_.bits, *link_.state); }

    bool readHeader(AudioHeader& header);
    void copyRaw(int32_t count);
    EngineError prepare(const AudioHeader& header);
    bool growBuffer(uint32_t bytes);
    bool writeOut(const uint8_t* bytes, uint32_t length);
    void flush();

    // 16-bit path.
    void decodeBlocks(const AudioHeader& header);
    bool readChannel(ChannelBlock& block, uint32_t n);
    static constexpr uint32_t kRiceFailed = ~0u;
    bool readLongRice(uint32_t k, int32_t* value);
    template <class Width>
    bool readRiceRun(int32_t* __restrict out, uint32_t n, Width width);
    bool readFixedRice(int32_t* __restrict out, uint32_t n);
    bool readAdaptiveRice(int32_t* __restrict out, uint32_t n);
    void reconstruct(ChannelBlock& block, uint32_t n);
    void emitBlock(const AudioHeader& header, uint32_t n, uint32_t mode, bool decorrelate);

    // 8-bit paths.
    void decodeBytes(const AudioHeader& header);
    void decodeStereoBytes(const AudioHeader& header);
    void resetByteChannels(uint32_t channels);
    bool putSample(uint32_t b);

    DecoderLink link_{};
    uint8_t* buffer_ = nullptr;
    uint32_t bufferSize_ = 0;
    uint32_t fill_ = 0;  // bytes
    ChannelBlock* blocks_[kAudioMaxChannels] = {};
    ByteChannel* byteChannels_[kAudioMaxChannels] = {};
};

}  // namespace zbx
