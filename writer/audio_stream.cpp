#include "writer/audio_stream.h"

#include <array>
#include <memory>

#include "decoders/audio_predictors.h"
#include "writer/adaptive_model_encoders.h"
#include "writer/audio_channel_plan.h"
#include "writer/bit_writer.h"

namespace zbx {
namespace {

constexpr uint32_t kMaxBlock = 4608;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

int32_t sample16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

ChannelPlan planOrFallback(const int32_t* s, uint32_t n, const AudioStreamOptions& options) {
    ChannelPlan plan = planChannel(s, n, options);
    if (plan.bits != ~uint64_t(0)) return plan;
    AudioStreamOptions plain;
    plain.fixedPredictor = 0;
    plain.rice = 0;
    return planChannel(s, n, plain);
}

void writeBlocks(BitWriter& out, const AudioSamples& in, const AudioStreamOptions& options) {
    uint32_t channels = in.channels;
    size_t frames = in.sampleBytes / (2 * channels);
    uint32_t blockFrames = options.blockFrames;
    if (blockFrames == 0 || blockFrames > kMaxBlock) blockFrames = kMaxBlock;
    bool decorrelate = channels == 2 && !options.independentStereo;
    std::vector<std::vector<int32_t>> signal(channels, std::vector<int32_t>(kMaxBlock));
    std::vector<int32_t> side(kMaxBlock), mid(kMaxBlock);
    for (size_t first = 0; first < frames; first += blockFrames) {
        uint32_t n = uint32_t(std::min<size_t>(blockFrames, frames - first));
        const uint8_t* base = in.data + first * 2 * channels;
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                signal[c][i] = sample16(base + (size_t(i) * channels + c) * 2);

        std::vector<ChannelPlan> plans;
        uint32_t mode = 0;
        if (decorrelate) {
            for (uint32_t i = 0; i < n; ++i) {
                int32_t l = signal[0][i], r = signal[1][i];
                side[i] = l - r;
                mid[i] = (l + r) >> 1;
            }
            // Candidate pairs (c0, c1) of the four stereo modes.
            ChannelPlan left = planOrFallback(signal[0].data(), n, options);
            ChannelPlan right = planOrFallback(signal[1].data(), n, options);
            ChannelPlan sidePlan, midPlan;
            bool needSide = options.stereoMode != 0;
            if (needSide) sidePlan = planOrFallback(side.data(), n, options);
            if (options.stereoMode < 0 || options.stereoMode == 3)
                midPlan = planOrFallback(mid.data(), n, options);
            const ChannelPlan* pair[4][2] = {
                {&left, &right}, {&left, &sidePlan}, {&right, &sidePlan}, {&midPlan, &sidePlan}};
            if (options.stereoMode >= 0) {
                mode = uint32_t(options.stereoMode) & 3;
            } else {
                uint64_t bestBits = ~uint64_t(0);
                for (uint32_t m = 0; m < 4; ++m) {
                    uint64_t bits = pair[m][0]->bits + pair[m][1]->bits;
                    if (bits < bestBits) {
                        bestBits = bits;
                        mode = m;
                    }
                }
            }
            plans.push_back(*pair[mode][0]);
            plans.push_back(*pair[mode][1]);
        } else {
            for (uint32_t c = 0; c < channels; ++c)
                plans.push_back(planOrFallback(signal[c].data(), n, options));
            if (options.stereoMode >= 0) mode = uint32_t(options.stereoMode) & 3;
        }

        if (n == kMaxBlock) {
            out.putBits(0, 1);
            out.putBits(mode, 2);
        } else {
            out.putBits(1, 1);
            out.putBits(mode, 2);
            out.putBits(n, 13);
        }
        for (const ChannelPlan& plan : plans) writeChannel(out, plan, n);
    }
}

// Residual byte per sample, modelled in the context of the previous residual.
struct ByteCoder {
    BytePredictor predictor;
    std::vector<std::unique_ptr<ByteModelEncoder>> models;
    bool create(RangeEncoder* encoder) {
        predictor.reset();
        for (int i = 0; i < 256; ++i) {
            models.push_back(std::make_unique<ByteModelEncoder>());
            if (!models.back()->create(encoder, 4, 2048)) return false;
        }
        return true;
    }
    uint32_t code(uint32_t sample, uint32_t context) {
        uint32_t residual = (sample - predictor.prediction()) & 255;
        models[context]->encodeByte(residual);
        predictor.update(sample);
        return residual;
    }
};

bool writeBytes(BitWriter& out, const AudioSamples& in) {
    RangeEncoder encoder(&out);
    encoder.start();
    uint32_t channels = in.channels;
    std::vector<ByteCoder> coders(channels);
    for (ByteCoder& coder : coders)
        if (!coder.create(&encoder)) return false;
    if (channels == 2) {
        uint32_t r1 = 0;
        for (size_t i = 0; i + 1 < in.sampleBytes; i += 2) {
            uint32_t r0 = coders[0].code(in.data[i], r1);
            r1 = coders[1].code(in.data[i + 1], r0);
        }
    } else {
        std::vector<uint32_t> context(channels, 0);
        for (size_t i = 0; i < in.sampleBytes; ++i) {
            uint32_t c = uint32_t(i % channels);
            context[c] = coders[c].code(in.data[i], context[c]);
        }
    }
    encoder.flush();
    return true;
}

}  // namespace

bool writeAudioStream(const uint8_t* lead, size_t leadSize, const AudioSamples& samples,
                      const uint8_t* trail, size_t trailSize, const AudioStreamOptions& options,
                      AudioStream& out) {
    const size_t kMax = 0x7FFFFFFF;
    uint32_t channels = samples.channels;
    if (leadSize > kMax || trailSize > kMax || samples.sampleBytes > 0xFFFFFFFFu) return false;
    if (channels < 1 || channels > 32) return false;
    if (samples.bitsPerSample == 16) {
        if (samples.sampleBytes % (2 * channels) != 0) return false;
    } else if (samples.bitsPerSample == 8) {
        if (channels != 2 && samples.sampleBytes % channels != 0) return false;
        if (channels == 2 && samples.sampleBytes % 2 != 0) return false;
    } else {
        return false;
    }
    uint8_t* h = out.header;
    put32(h, uint32_t(leadSize));
    put32(h + 4, uint32_t(trailSize));
    put32(h + 8, uint32_t(samples.sampleBytes));
    h[12] = uint8_t(channels);
    h[13] = uint8_t(samples.bitsPerSample);
    h[14] = options.independentStereo ? 1 : 0;
    h[15] = h[16] = h[17] = 0;

    BitWriter writer;
    for (uint8_t b : out.header) writer.putByte(b);
    for (size_t i = 0; i < leadSize; ++i) writer.putByte(lead[i]);
    if (samples.bitsPerSample == 16)
        writeBlocks(writer, samples, options);
    else if (!writeBytes(writer, samples))
        return false;
    for (size_t i = 0; i < trailSize; ++i) writer.putByte(trail[i]);
    out.packed = writer.finish();
    return true;
}

}  // namespace zbx
