/*
 * Writes a method-5 stream: an 18-byte header, the lead bytes, the coded samples and the trail
 * bytes. writeAudioStream checks the layout, then sends everything through one StreamPass, which
 * reads the source in order, updates the CRC, collects bits and remembers the first kind of
 * trouble. 16-bit samples go block by block through writeBlock, which picks predictors and a
 * stereo mode; 8-bit samples form a single range-coded run. The parts share one bit writer, so
 * their order in the code is their order in the stream.
 */
#include "writer/audio_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "decoders/audio_predictors.h"
#include "decoders/crc32.h"
#include "writer/adaptive_model_encoders.h"
#include "writer/audio_channel_plan.h"
#include "writer/bit_writer.h"

namespace zbx {
namespace {

// Frames per block at most; a block of just this size needs no length field.
constexpr uint32_t kMaxBlock = 4608;
// Source bytes read and coded at a time; the packed bytes of a piece are
// handed on before the next is read.
constexpr size_t kPieceBytes = size_t(1) << 20;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

int32_t sample16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

// One front-to-back pass over the source into the sink: the bits written so
// far, the CRC of what was read, and what went wrong.
class StreamPass {
  public:
    // The result starts as kWritten and changes only on a failure.
    StreamPass(EntrySource& source, PackedSink& sink) : source_(source), sink_(sink) {}

    // The next n bytes (n at most kPieceBytes); null when they cannot be read.
    const uint8_t* take(size_t n) {
        // The buffer is reused, so a returned pointer is good only until the next take.
        piece_.resize(n);
        if (!source_.read(position_, piece_.data(), n)) {
            result_ = AudioStreamResult::kReadFailed;
            return nullptr;
        }
        position_ += n;
        // Covers the source bytes as read, not the packed ones.
        crc = crc32Update(crc, piece_.data(), n);
        return piece_.data();
    }
    bool drain() {
        if (!bits.drainTo(sink_)) result_ = AudioStreamResult::kSinkFailed;
        return ok();
    }
    // Sends out what the bit writer still holds; call it once, after the last part.
    bool finish() {
        std::vector<uint8_t> last = bits.finish();
        if (!last.empty() && !sink_.write(last.data(), last.size()))
            result_ = AudioStreamResult::kSinkFailed;
        return ok();
    }
    bool ok() const { return result_ == AudioStreamResult::kWritten; }
    AudioStreamResult result() const { return result_; }

    BitWriter bits;
    uint32_t crc = 0xFFFFFFFFu;

  private:
    EntrySource& source_;
    PackedSink& sink_;
    std::vector<uint8_t> piece_;
    uint64_t position_ = 0;
    AudioStreamResult result_ = AudioStreamResult::kWritten;
};

// Raw bytes go through the bit writer as well, because the 16-bit blocks before the trail may end
// in the middle of a byte.
bool copyRaw(StreamPass& pass, uint64_t n) {
    while (n > 0) {
        size_t piece = size_t(std::min<uint64_t>(n, kPieceBytes));
        const uint8_t* p = pass.take(piece);
        if (!p) return false;
        for (size_t i = 0; i < piece; ++i) pass.bits.putByte(p[i]);
        if (!pass.drain()) return false;
        n -= piece;
    }
    return true;
}

// Forced options can leave no usable plan, such as adaptive Rice on residuals that are too large.
// Predictor 0 with a fixed k can code any block, so the retry yields a valid plan.
ChannelPlan planOrFallback(const int32_t* s, uint32_t n, const AudioStreamOptions& options) {
    ChannelPlan plan = planChannel(s, n, options);
    if (plan.bits != ~uint64_t(0)) return plan;
    AudioStreamOptions plain;
    plain.fixedPredictor = 0;
    plain.rice = 0;
    return planChannel(s, n, plain);
}

// The work arrays of one 16-bit block, kept from block to block.
struct BlockScratch {
    explicit BlockScratch(uint32_t channels)
        : signal(channels, std::vector<int32_t>(kMaxBlock)), side(kMaxBlock), mid(kMaxBlock) {}
    std::vector<std::vector<int32_t>> signal;
    std::vector<int32_t> side, mid;
};

// Codes n interleaved frames as one block: split into channels, plan each, then write the block
// header and the channels in plan order. Nothing is written until all the plans are made, since
// the stereo mode comes first in the stream.
void writeBlock(BitWriter& out, const uint8_t* base, uint32_t n, uint32_t channels,
                const AudioStreamOptions& options, BlockScratch& scratch) {
    auto& signal = scratch.signal;
    bool decorrelate = channels == 2 && !options.independentStereo;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            signal[c][i] = sample16(base + (size_t(i) * channels + c) * 2);

    std::vector<ChannelPlan> plans;
    uint32_t mode = 0;
    if (decorrelate) {
        for (uint32_t i = 0; i < n; ++i) {
            int32_t l = signal[0][i], r = signal[1][i];
            scratch.side[i] = l - r;
            // The bit lost in the shift is not lost to a decoder: l + r and l - r are both odd or
            // both even, so the side's lowest bit restores it. l = 7, r = 4 gives side 3 and mid
            // 5, and 2 * 5 + 1 = 11 is l + r again.
            scratch.mid[i] = (l + r) >> 1;
        }
        // Candidate pairs (c0, c1) of the four stereo modes.
        ChannelPlan left = planOrFallback(signal[0].data(), n, options);
        ChannelPlan right = planOrFallback(signal[1].data(), n, options);
        ChannelPlan sidePlan, midPlan;
        // Forced mode 0 uses just left and right, so the side channel need not be planned.
        bool needSide = options.stereoMode != 0;
        if (needSide) sidePlan = planOrFallback(scratch.side.data(), n, options);
        if (options.stereoMode < 0 || options.stereoMode == 3)
            midPlan = planOrFallback(scratch.mid.data(), n, options);
        const ChannelPlan* pair[4][2] = {
            {&left, &right}, {&left, &sidePlan}, {&right, &sidePlan}, {&midPlan, &sidePlan}};
        if (options.stereoMode >= 0) {
            mode = uint32_t(options.stereoMode) & 3;
        } else {
            // Compares the summed cost of each pair; on a tie the lowest mode wins. A channel's
            // plan does not depend on its partner, so four plans serve all four modes.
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
        // Without a derived channel pair the mode changes nothing in how the channels are coded
        // here, but its two bits are still written.
        if (options.stereoMode >= 0) mode = uint32_t(options.stereoMode) & 3;
    }

    // A full block costs 3 header bits, any other 16, as its frame count follows in 13 bits.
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

// 16-bit samples: blocks are coded on their own, so a piece is whole blocks.
bool writeBlocks(StreamPass& pass, const AudioStreamLayout& in, const AudioStreamOptions& options) {
    const uint32_t channels = in.channels;
    const size_t frameBytes = 2 * size_t(channels);
    uint32_t blockFrames = options.blockFrames;
    // Also keeps each block within the scratch arrays, which hold kMaxBlock values.
    if (blockFrames == 0 || blockFrames > kMaxBlock) blockFrames = kMaxBlock;
    const size_t blockBytes = blockFrames * frameBytes;
    // Rounded down to whole blocks, so that only the last block of the samples can be short. Full
    // stereo blocks have 18432 bytes, and 56 of them make a piece of 1032192.
    const size_t pieceBytes = std::max<size_t>(1, kPieceBytes / blockBytes) * blockBytes;
    BlockScratch scratch(channels);
    for (uint64_t left = in.sampleBytes; left > 0;) {
        size_t piece = size_t(std::min<uint64_t>(left, pieceBytes));
        const uint8_t* data = pass.take(piece);
        if (!data) return false;
        for (size_t first = 0; first < piece; first += blockBytes) {
            // Divides evenly, because audioStreamCodable has required whole frames.
            uint32_t n = uint32_t(std::min(blockBytes, piece - first) / frameBytes);
            writeBlock(pass.bits, data + first, n, channels, options, scratch);
        }
        if (!pass.drain()) return false;
        left -= piece;
    }
    return true;
}

// Residual byte per sample, modelled in the context of the previous residual.
struct ByteCoder {
    // One predictor and 256 models per channel, one model for each possible context residual. The
    // models work through the encoder given to create, which must outlive them in use.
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
        // Kept modulo 256 so that each residual fits a byte: sample 5 against prediction 250 gives
        // 11, and 250 + 11 wraps back to 5. The return value serves the caller as a later context.
        uint32_t residual = (sample - predictor.prediction()) & 255;
        models[context]->encodeByte(residual);
        predictor.update(sample);
        return residual;
    }
};

// 8-bit samples: one range-coded run over all of them, read piece by piece
// (pieces of whole stereo pairs; the contexts go on across pieces).
bool writeBytes(StreamPass& pass, const AudioStreamLayout& in) {
    RangeEncoder encoder(&pass.bits);
    encoder.start();
    const uint32_t channels = in.channels;
    // Each channel has its own predictor and models, but all share one range encoder, so their
    // symbols interleave in sample order.
    std::vector<ByteCoder> coders(channels);
    for (ByteCoder& coder : coders)
        if (!coder.create(&encoder)) return false;
    std::vector<uint32_t> context(channels, 0);
    // Lives outside the piece loop: with three channels, say, a piece can end in the middle of a
    // frame and the next one must go on with the right channel.
    uint32_t channel = 0;
    for (uint64_t left = in.sampleBytes; left > 0;) {
        size_t piece = size_t(std::min<uint64_t>(left, kPieceBytes));
        const uint8_t* data = pass.take(piece);
        if (!data) return false;
        if (channels == 2) {
            for (size_t i = 0; i + 1 < piece; i += 2) {
                // Left is coded in the context of the previous right residual, and right in that
                // of the left residual just made. A decoder has to alternate in the same order.
                context[0] = coders[0].code(data[i], context[1]);
                context[1] = coders[1].code(data[i + 1], context[0]);
            }
        } else {
            for (size_t i = 0; i < piece; ++i) {
                context[channel] = coders[channel].code(data[i], context[channel]);
                if (++channel == channels) channel = 0;
            }
        }
        if (!pass.drain()) return false;
        left -= piece;
    }
    // Must come before the trail bytes, which go into the same bit writer.
    encoder.flush();
    return true;
}

// The three parts in memory as one source.
class PartsSource : public EntrySource {
  public:
    PartsSource(const uint8_t* lead, size_t leadSize, const uint8_t* samples, size_t sampleBytes,
                const uint8_t* trail, size_t trailSize)
        : parts_{{{lead, leadSize}, {samples, sampleBytes}, {trail, trailSize}}} {}
    uint64_t size() const override {
        return uint64_t(parts_[0].size) + parts_[1].size + parts_[2].size;
    }
    bool read(uint64_t offset, uint8_t* out, size_t n) override {
        // Comparing n with what remains avoids the overflow that offset + n could have.
        if (offset > size() || n > size() - offset) return false;
        for (const Part& part : parts_) {
            if (n == 0) break;
            // Also passes over empty parts, so their data pointer is never used.
            if (offset >= part.size) {
                offset -= part.size;
                continue;
            }
            // A read may cross parts: with sizes 44, 1000 and 10, reading 10 bytes at offset 40
            // takes 4 from the lead and 6 from the samples.
            size_t take = std::min<size_t>(n, part.size - size_t(offset));
            std::memcpy(out, part.data + offset, take);
            out += take;
            n -= take;
            offset = 0;
        }
        return true;
    }

  private:
    struct Part {
        const uint8_t* data;
        size_t size;
    };
    std::array<Part, 3> parts_;
};

}  // namespace

// Accepts only what the header fields can hold and the coders can split into whole frames: for
// 16-bit stereo the sample bytes must be a multiple of 4.
bool audioStreamCodable(const AudioStreamLayout& layout) {
    const uint64_t kMax = 0x7FFFFFFF;
    const uint32_t channels = layout.channels;
    if (layout.leadBytes > kMax || layout.trailBytes > kMax || layout.sampleBytes > 0xFFFFFFFFu)
        return false;
    if (channels < 1 || channels > 32) return false;
    if (layout.bitsPerSample == 16) return layout.sampleBytes % (2 * channels) == 0;
    if (layout.bitsPerSample == 8) return layout.sampleBytes % (channels == 2 ? 2 : channels) == 0;
    return false;
}

// On kNotCodable from the first check nothing has reached the sink. Later failures can leave part
// of the stream there, so the summary counts only with kWritten.
AudioStreamResult writeAudioStream(EntrySource& source, const AudioStreamLayout& layout,
                                   const AudioStreamOptions& options, PackedSink& sink,
                                   AudioStreamSummary& out) {
    if (!audioStreamCodable(layout) ||
        source.size() != layout.leadBytes + layout.sampleBytes + layout.trailBytes)
        return AudioStreamResult::kNotCodable;
    uint8_t* h = out.header;
    // The sizes are stored as lead, trail, samples, although the trail bytes themselves come last
    // in the stream.
    put32(h, uint32_t(layout.leadBytes));
    put32(h + 4, uint32_t(layout.trailBytes));
    put32(h + 8, uint32_t(layout.sampleBytes));
    h[12] = uint8_t(layout.channels);
    h[13] = uint8_t(layout.bitsPerSample);
    h[14] = options.independentStereo ? 1 : 0;
    h[15] = h[16] = h[17] = 0;

    StreamPass pass(source, sink);
    // The header enters the CRC before any source byte, so the result differs from a CRC of the
    // file alone.
    pass.crc = crc32Update(pass.crc, h, sizeof(out.header));
    for (uint8_t b : out.header) pass.bits.putByte(b);
    // The chain stops at the first failure, and finish runs only after all three parts succeeded.
    bool ok = copyRaw(pass, layout.leadBytes) &&
              (layout.bitsPerSample == 16 ? writeBlocks(pass, layout, options)
                                          : writeBytes(pass, layout)) &&
              copyRaw(pass, layout.trailBytes) && pass.finish();
    // Model set-up is the one failure that is none of the source's or sink's.
    if (!ok && pass.ok()) return AudioStreamResult::kNotCodable;
    out.storedCrc = pass.crc;
    return pass.result();
}

// In-memory form of the same writer; out is changed only on success.
bool writeAudioStream(const uint8_t* lead, size_t leadSize, const AudioSamples& samples,
                      const uint8_t* trail, size_t trailSize, const AudioStreamOptions& options,
                      AudioStream& out) {
    AudioStreamLayout layout;
    layout.leadBytes = leadSize;
    layout.sampleBytes = samples.sampleBytes;
    layout.trailBytes = trailSize;
    layout.channels = samples.channels;
    layout.bitsPerSample = samples.bitsPerSample;
    if (!audioStreamCodable(layout)) return false;
    PartsSource source(lead, leadSize, samples.data, samples.sampleBytes, trail, trailSize);
    VectorSink sink;
    AudioStreamSummary summary;
    if (writeAudioStream(source, layout, options, sink, summary) != AudioStreamResult::kWritten)
        return false;
    out.packed = std::move(sink.bytes);
    std::memcpy(out.header, summary.header, sizeof out.header);
    return true;
}

}  // namespace zbx
