/*
 * Applies the output filters in the encoder's direction and writes the header that gives the
 * decoder their settings. PieceFilter cuts an entry into pieces that end at window boundaries,
 * runs x86 first, then delta or image on what follows the unfiltered prefix. Predictor states, the
 * x86 position and the prefix count carry over between pieces, so pieces must come in order, each
 * once. filterForward() drives this over a buffer in memory.
 */
#include "writer/filter_encoders.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace zbx {

// The flags take 2 bytes, and x86 adds nothing to them. Delta adds 6 bytes and image 17, numbers
// low byte first.
void writeFilterHeader(BitWriter& out, const FilterSettings& filterSettings) {
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.putByte((v >> (8 * i)) & 0xFF);
    };
    out.putByte(filterSettings.flags & 0xFF);
    out.putByte((filterSettings.flags >> 8) & 0xFF);
    if (filterSettings.flags & kFilterDelta) {
        out.putByte(filterSettings.deltaType);
        out.putByte(filterSettings.channels);
        le32(filterSettings.prefixLength);
    }
    if (filterSettings.flags & kFilterImage) {
        le32(filterSettings.prefixLength);
        le32(filterSettings.imageWidth);
        le32(filterSettings.intervalStep);
        le32(filterSettings.intervalMax);
        out.putByte(filterSettings.intervalGrow);
    }
}

namespace {

// The decoder's mapping of one operand, to check a forward choice.
int32_t x86Decode(int32_t v, int32_t pos, int32_t fileSize) {
    // The smallest int32 has no positive counterpart, so it must be gone before -v is taken below.
    if (v == int32_t(0x80000000u) || v == 0x7FFFFFFF) return v;
    if (v > 0 && v < fileSize) return int32_t(uint32_t(v) - uint32_t(pos));
    if (v < 0 && -v < pos) return int32_t(uint32_t(v) + uint32_t(fileSize));
    return v;
}

}  // namespace

// Turns the relative operand after each 0xE8 byte into an absolute one, so that calls to one
// target from different places look alike. On false, earlier operands are already rewritten and
// position has not moved.
bool x86Forward(uint8_t* bytes, uint32_t length, int32_t& position, int32_t fileSize) {
    if (length >= 256) {
        // Stopping 7 bytes early keeps every operand inside the piece, and the 256-byte minimum
        // keeps length - 7 from wrapping.
        for (uint32_t i = 0; i < length - 7;) {
            if (bytes[i] != 0xE8) {
                ++i;
                continue;
            }
            uint8_t* p = bytes + i + 1;
            int32_t r = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
            int32_t pos = int32_t(uint32_t(position) + i);
            int64_t absolute = int64_t(r) + pos;
            int32_t v = r;
            // With fileSize 1000 and pos 100, r = 50 is stored as 150, which decodes to 150 - 100.
            // r = 950 would reach past the end, so it is stored as -50, which decodes to -50 +
            // 1000.
            if (absolute > 0 && absolute < fileSize) {
                v = int32_t(absolute);
            } else if (int64_t(r) > int64_t(fileSize) - pos && r < fileSize) {
                v = int32_t(int64_t(r) - fileSize);
            }
            // Some operands have no stored form: with the same numbers, r = 900 stays 900 but
            // would decode to 800. The whole filter is then refused.
            if (x86Decode(v, pos, fileSize) != r) return false;
            uint32_t u = uint32_t(v);
            p[0] = uint8_t(u);
            p[1] = uint8_t(u >> 8);
            p[2] = uint8_t(u >> 16);
            p[3] = uint8_t(u >> 24);
            // Steps over the operand too, so a 0xE8 inside it is not taken for another call.
            i += 5;
        }
    }
    position = int32_t(uint32_t(position) + length);
    return true;
}

void deltaForward(DeltaFilter& filter, uint8_t* bytes, uint32_t length) {
    auto forwardByte = [](DeltaState& s, uint8_t v, uint32_t predictors) {
        uint32_t p = s.predictor;
        // Stores prediction minus byte: a predicted 100 and an actual 103 give 253. The state is
        // then fed the original byte, which the decoder also has once it has undone this step.
        uint8_t x = p == 0 ? v : p <= predictors - 1 ? uint8_t(s.byteHistory[p - 1] - v) : 0;
        if (predictors == 5)
            s.noteByte(v);
        else
            s.noteByte9(v);
        return x;
    };
    switch (filter.type) {
        case 0: {
            const uint32_t c = filter.channels;
            if (c < 1 || c > 4) return;
            // Each call starts at lane 0 and leaves an incomplete last group as it is: 10 bytes on
            // 4 lanes have 8 filtered.
            const uint32_t grouped = length / c * c;
            for (uint32_t i = 0; i < grouped; ++i)
                bytes[i] = forwardByte(filter.state[i % c], bytes[i], 5);
            break;
        }
        case 1: {
            DeltaState& s = filter.state[0];
            for (uint32_t i = 0; i + 1 < length; i += 2) {
                uint16_t v = uint16_t(bytes[i] | bytes[i + 1] << 8);
                uint32_t p = s.predictor;
                uint16_t x = p <= 2 ? uint16_t(s.wordHistory[p] - v) : 0;
                s.noteWord(v);
                bytes[i] = uint8_t(x);
                bytes[i + 1] = uint8_t(x >> 8);
            }
            break;
        }
        case 2: {
            DeltaState& s = filter.state[0];
            for (uint32_t i = 0; i < length; ++i) bytes[i] = forwardByte(s, bytes[i], 9);
            break;
        }
        default:
            break;
    }
}

// Input and output must not overlap, as predictions read the original input. The first 3 bytes of
// each call go out unchanged.
void imageForward(ImageFilter& filter, const uint8_t* input, uint8_t* output, uint32_t length) {
    uint32_t head = length < 3 ? length : 3;
    for (uint32_t i = 0; i < head; ++i) output[i] = input[i];
    for (uint32_t i = 3; i < length; ++i) {
        // Predictions come from the original bytes, which the decoder rebuilds.
        ImageFilter::Predictions pr = filter.predict(input, i);
        uint8_t v = input[i];
        output[i] = uint8_t(v - filter.prediction(pr));
        filter.note(v, pr);
    }
}

// Delta wins when both the delta and image flags are set. The mask needs a window size that is a
// power of two: start 70000 in a window of 65536 gives position 4464, so the first piece has at
// most 61072 bytes.
PieceFilter::PieceFilter(const FilterSettings& filterSettings, uint64_t size,
                         uint32_t startPosition, uint32_t windowSize)
    : filterSettings_(filterSettings),
      delta_((filterSettings.flags & kFilterDelta) != 0),
      image_(!delta_ && (filterSettings.flags & kFilterImage) != 0),
      fileSize_(int32_t(uint32_t(size))),
      inPrefix_(delta_ || image_),
      windowSize_(windowSize),
      position_(startPosition & (windowSize - 1)) {
    if (delta_) {
        deltaFilter_ = std::make_unique<DeltaFilter>();
        deltaFilter_->setup(filterSettings.deltaType, filterSettings.channels);
    }
    if (image_)
        imageFilter_.setup(filterSettings.imageWidth, filterSettings.intervalStep,
                           filterSettings.intervalMax, filterSettings.intervalGrow);
}

PieceFilter::~PieceFilter() = default;

uint32_t PieceFilter::nextPiece(uint64_t left) const {
    return uint32_t(std::min<uint64_t>(left, windowSize_ - position_));
}

bool PieceFilter::transform(uint8_t* piece, uint32_t length) {
    // A piece stops short of the window's end only when the entry ends, so the next one starts at
    // 0 and may fill the window.
    position_ = 0;
    if (filterSettings_.flags == 0) return true;
    // The decoder undoes x86 last, so it is applied first here.
    if ((filterSettings_.flags & kFilterX86) && !x86Forward(piece, length, x86Position_, fileSize_))
        return false;
    if (!delta_ && !image_) return true;
    uint32_t k = 0;
    if (inPrefix_) {
        // With a prefix of 54 and pieces of 40, the first piece passes whole and the second is
        // filtered from its byte 14.
        if (uint64_t(filterSettings_.prefixLength) >= uint64_t(prefixPassed_) + length) {
            prefixPassed_ += length;
            return true;
        }
        inPrefix_ = false;
        k = filterSettings_.prefixLength - prefixPassed_;
    }
    if (delta_) {
        deltaForward(*deltaFilter_, piece + k, length - k);
    } else {
        // The image filter needs the original bytes while it writes over the piece, hence the
        // copy.
        scratch_.assign(piece + k, piece + length);
        imageForward(imageFilter_, scratch_.data(), piece + k, length - k);
    }
    return true;
}

// On false, out is left partly filtered and must not be used.
bool filterForward(const uint8_t* data, size_t size, uint32_t startPosition, uint32_t windowSize,
                   const FilterSettings& filterSettings, std::vector<uint8_t>& out) {
    out.assign(data, data + size);
    if (filterSettings.flags == 0 || size == 0) return true;
    PieceFilter filter(filterSettings, size, startPosition, windowSize);
    for (size_t done = 0; done < size;) {
        uint32_t length = filter.nextPiece(size - done);
        if (!filter.transform(out.data() + done, length)) return false;
        done += length;
    }
    return true;
}

}  // namespace zbx
