// Method 5 entry decoding: the 18-byte header (part of the entry's CRC),
// lead bytes, the samples, trail bytes; and the output flush shared by the
// sample procedures.
#include "decoders/audio_decoder.h"

#include <cstdlib>
#include <new>

#include "decoders/bit_input.h"
#include "decoders/crc32.h"

namespace zbx {

bool AudioDecoder::create(const DecoderLink& link) {
    link_ = link;
    buffer_ = static_cast<uint8_t*>(std::malloc(kAudioInitialBuffer));
    if (!buffer_) return false;
    bufferSize_ = kAudioInitialBuffer;
    return true;
}

void AudioDecoder::destroy() {
    for (uint32_t c = 0; c < kAudioMaxChannels; ++c) {
        std::free(blocks_[c]);
        blocks_[c] = nullptr;
        delete byteChannels_[c];
        byteChannels_[c] = nullptr;
    }
    std::free(buffer_);
    buffer_ = nullptr;
    bufferSize_ = 0;
}

bool AudioDecoder::readHeader(AudioHeader& header) {
    uint8_t raw[kAudioHeaderSize];
    for (uint32_t i = 0; i < kAudioHeaderSize; ++i) raw[i] = uint8_t(getBits(8));
    link_.state->crc = crc32Update(link_.state->crc, raw, kAudioHeaderSize);
    auto u32 = [&](uint32_t at) {
        return uint32_t(raw[at]) | uint32_t(raw[at + 1]) << 8 | uint32_t(raw[at + 2]) << 16 |
               uint32_t(raw[at + 3]) << 24;
    };
    header.leadBytes = int32_t(u32(0));
    header.trailBytes = int32_t(u32(4));
    header.sampleBytes = u32(8);
    header.channels = raw[12];
    header.bitsPerSample = raw[13];
    header.audioFlags = raw[14];
    return true;
}

bool AudioDecoder::writeOut(const uint8_t* bytes, uint32_t length) {
    if (length == 0) return true;
    if (!link_.engine->noWrite()) {
        int32_t written = fileWrite(link_.engine->outputFile(), bytes, length);
        if (written < 0 || uint32_t(written) != length) {
            if (error() == 0) fail(kErrWriteFailed);
            return false;
        }
    }
    link_.state->crc = crc32Update(link_.state->crc, bytes, length);
    return true;
}

// Raw bytes before and after the samples. They are part of the packed data,
// so a count far beyond what the entry still holds is damage, not data.
void AudioDecoder::copyRaw(int32_t count) {
    if (count <= 0) return;
    uint32_t left = uint32_t(count);
    while (left > 0) {
        if (pastTheEnd()) {
            if (error() == 0) fail(kErrDamaged);
            return;
        }
        uint32_t piece = left < kAudioRawPiece ? left : kAudioRawPiece;
        if (piece > bufferSize_) piece = bufferSize_;
        // Pieces small enough that the guard looks at the source between them.
        if (piece > 4096) piece = 4096;
        for (uint32_t i = 0; i < piece; ++i) buffer_[i] = uint8_t(getBits(8));
        if (!writeOut(buffer_, piece)) return;
        left -= piece;
    }
}

bool AudioDecoder::growBuffer(uint32_t bytes) {
    if (bytes <= bufferSize_) return true;
    uint8_t* bigger = static_cast<uint8_t*>(std::malloc(bytes));
    if (!bigger) return false;
    std::free(buffer_);
    buffer_ = bigger;
    bufferSize_ = bytes;
    return true;
}

EngineError AudioDecoder::prepare(const AudioHeader& header) {
    if (header.bitsPerSample != 8 && header.bitsPerSample != 16) return kErrUnknownMethod;
    if (header.channels > kAudioMaxChannels) return kErrDamaged;
    for (uint32_t c = 0; c < header.channels; ++c) {
        if (header.bitsPerSample == 16) {
            if (!blocks_[c]) {
                blocks_[c] = static_cast<ChannelBlock*>(std::calloc(1, sizeof(ChannelBlock)));
                if (!blocks_[c]) return kErrNoMemory;
            }
        } else if (!byteChannels_[c]) {
            ByteChannel* channel = new (std::nothrow) ByteChannel;
            if (!channel) return kErrNoMemory;
            byteChannels_[c] = channel;
        }
    }
    if (!growBuffer(header.bitsPerSample / 8 * header.channels * kAudioBlockFrames))
        return kErrNoMemory;
    return 0;
}

void AudioDecoder::flush() {
    if (fill_ == 0) return;
    writeOut(buffer_, fill_);
    EntryDecodeState* state = link_.state;
    state->progressTotal += fill_;
    state->progressDelta = int32_t(fill_);
    fill_ = 0;
    link_.engine->reportProgress();
}

void AudioDecoder::decode() {
    fill_ = 0;
    link_.bits->startBits();
    AudioHeader header;
    readHeader(header);
    // The three parts make up the file, so together they cannot exceed its
    // declared size. A range-coded byte stream decodes without end from the
    // nothing after a short input, so this bound is what stops it.
    uint64_t parts = uint64_t(header.leadBytes > 0 ? header.leadBytes : 0) +
                     uint64_t(header.trailBytes > 0 ? header.trailBytes : 0) + header.sampleBytes;
    const uint64_t declared = link_.state->unpackedSize;
    if (parts > declared) {
        fail(kErrDamaged);
        return;
    }
    copyRaw(header.leadBytes);
    if (error() != 0) return;
    EngineError prepared = prepare(header);
    if (prepared != 0) {
        fail(prepared);
        return;
    }
    if (header.bitsPerSample == 16)
        decodeBlocks(header);
    else if (header.channels == 2)
        decodeStereoBytes(header);
    else
        decodeBytes(header);
    // The trail is copied even after the samples failed; the first error
    // stays the entry's result.
    flush();
    copyRaw(header.trailBytes);
}

AudioDecoder* createAudioDecoder(const DecoderLink& link) {
    AudioDecoder* decoder = new (std::nothrow) AudioDecoder;
    if (!decoder) return nullptr;
    if (!decoder->create(link)) {
        decoder->destroy();
        delete decoder;
        return nullptr;
    }
    return decoder;
}

void decodeAudio(AudioDecoder* decoder) {
    decoder->decode();
}

void destroyAudioDecoder(AudioDecoder* decoder) {
    if (!decoder) return;
    decoder->destroy();
    delete decoder;
}

}  // namespace zbx
