// 16-bit audio: blocks of up to 4608 frames, per channel a predictor and
// Rice-coded residuals read straight from the bit input, then the stereo
// mode that turns the two channel values back into left and right.
#include <cstring>

#include "decoders/audio_decoder.h"
#include "decoders/bit_input.h"

// Where the loader can pick a function at start-up (ifunc), the hot loops
// get a second build for processors with LZCNT and BMI2: a one-cycle zero
// count and shifts that leave flags alone shorten each value's chain.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(ZOBRIX_FUZZ_LIMITS)
#define ZBX_AUDIO_CLONES __attribute__((target_clones("default", "arch=x86-64-v3")))
#else
#define ZBX_AUDIO_CLONES
#endif

namespace zbx {
namespace {

inline int32_t wrapAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}
inline int32_t wrapMul(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) * uint32_t(b));
}

inline void store16(uint8_t* p, int32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(uint32_t(v) >> 8);
}

// The prediction with a compile-time order, so the compiler unrolls the sum
// and keeps the coefficients in registers. Orders above 12 are padded with
// zero coefficients to the next of 16, 24 and 32.
template <uint32_t Taps>
void predictFixedTaps(const uint32_t* coef, const int32_t* r, int32_t* s, uint32_t from, uint32_t n,
                      uint32_t shift) {
    uint32_t c[Taps];
    for (uint32_t j = 0; j < Taps; ++j) c[j] = coef[j];
    if (from >= n) return;
    // The newest sample comes from a register; the older ones were stored
    // long enough ago not to hold the next sample up.
    uint32_t previous = uint32_t(s[from - 1]);
    for (uint32_t i = from; i < n; ++i) {
        const int32_t* past = s + i - 1;
        uint32_t older = 0;
        for (uint32_t j = 1; j < Taps; ++j) older += c[j] * uint32_t(past[-int32_t(j)]);
        int32_t v = wrapAdd(int32_t(older + c[0] * previous) >> shift, r[i]);
        s[i] = v;
        previous = uint32_t(v);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Orders 9 to 12, padded to 12: the four newest taps as scalars from
// registers (the chain from one sample to the next is one multiply), the
// eight older ones as one vector product over samples stored long enough ago
// that the load need not wait for them. Built from the compiler's vector
// types, so each build of the function uses the widest lanes it has.
#define ZBX_AUDIO_TWELVE_TAPS 1
typedef uint32_t Lanes8 __attribute__((vector_size(32)));
typedef uint32_t Lanes4 __attribute__((vector_size(16)));

ZBX_AUDIO_CLONES void predictTwelveTaps(const uint32_t* coef, const int32_t* r, int32_t* s,
                                        uint32_t from, uint32_t n, uint32_t shift) {
    if (from >= n) return;
    Lanes8 older;  // lane l goes with s[i - 12 + l]
    for (uint32_t l = 0; l < 8; ++l) older[l] = coef[11 - l];
    const uint32_t c0 = coef[0], c1 = coef[1], c2 = coef[2], c3 = coef[3];
    uint32_t s1 = uint32_t(s[from - 1]), s2 = uint32_t(s[from - 2]);
    uint32_t s3 = uint32_t(s[from - 3]), s4 = uint32_t(s[from - 4]);
    for (uint32_t i = from; i < n; ++i) {
        Lanes8 past;
        std::memcpy(&past, s + i - 12, sizeof past);
        const Lanes8 p = past * older;
        Lanes4 h =
            __builtin_shufflevector(p, p, 0, 1, 2, 3) + __builtin_shufflevector(p, p, 4, 5, 6, 7);
        h += __builtin_shufflevector(h, h, 2, 3, 0, 1);
        h += __builtin_shufflevector(h, h, 1, 0, 3, 2);
        const uint32_t sum = h[0] + c3 * s4 + c2 * s3 + c1 * s2 + c0 * s1;
        const int32_t v = wrapAdd(int32_t(sum) >> shift, r[i]);
        s[i] = v;
        s4 = s3;
        s3 = s2;
        s2 = s1;
        s1 = uint32_t(v);
    }
}
#endif

using PredictRoutine = void (*)(const uint32_t*, const int32_t*, int32_t*, uint32_t, uint32_t,
                                uint32_t);

uint32_t paddedTaps(uint32_t order) {
#ifdef ZBX_AUDIO_TWELVE_TAPS
    if (order >= 9 && order <= 12) return 12;
#endif
    if (order <= 12) return order;
    return order <= 16 ? 16 : order <= 24 ? 24 : 32;
}

PredictRoutine predictorFor(uint32_t taps) {
#ifdef ZBX_AUDIO_TWELVE_TAPS
    // Orders 9 to 11 are padded to 12: no scalar routines for them.
    static constexpr PredictRoutine table[] = {
        predictFixedTaps<1>,  predictFixedTaps<2>,  predictFixedTaps<3>, predictFixedTaps<4>,
        predictFixedTaps<5>,  predictFixedTaps<6>,  predictFixedTaps<7>, predictFixedTaps<8>,
        predictTwelveTaps,    predictTwelveTaps,    predictTwelveTaps,   predictTwelveTaps,
        predictFixedTaps<16>, predictFixedTaps<24>, predictFixedTaps<32>};
#else
    static constexpr PredictRoutine table[] = {
        predictFixedTaps<1>,  predictFixedTaps<2>,  predictFixedTaps<3>,  predictFixedTaps<4>,
        predictFixedTaps<5>,  predictFixedTaps<6>,  predictFixedTaps<7>,  predictFixedTaps<8>,
        predictFixedTaps<9>,  predictFixedTaps<10>, predictFixedTaps<11>, predictFixedTaps<12>,
        predictFixedTaps<16>, predictFixedTaps<24>, predictFixedTaps<32>};
#endif
    if (taps <= 12) return table[taps - 1];
    return taps == 16 ? table[12] : taps == 24 ? table[13] : table[14];
}

void reconstructLpc(const ChannelBlock& block, const int32_t* r, int32_t* s, uint32_t n) {
    uint32_t order = block.lpcOrder;
    uint32_t head = order < n ? order : n;
    for (uint32_t i = 0; i < head; ++i) s[i] = r[i];
    uint32_t shift = block.lpcShift;
    uint32_t taps = paddedTaps(order);
    uint32_t coef[32] = {};
    for (uint32_t j = 0; j < order; ++j) coef[j] = uint32_t(block.coef[j]);
    // Samples whose padded taps would reach before the block start take the
    // exact order.
    uint32_t from = taps < n ? taps : n;
    for (uint32_t i = order; i < from; ++i) {
        uint32_t sum = 0;
        for (uint32_t j = 0; j < order; ++j) sum += coef[j] * uint32_t(s[i - 1 - j]);
        s[i] = wrapAdd(int32_t(sum) >> shift, r[i]);
    }
    if (from < order) from = order;
    predictorFor(taps)(coef, r, s, from, n, shift);
    // Final smoothing with the sample as it was before this pass.
    int32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t current = s[i];
        s[i] = wrapAdd(current, wrapMul(3, previous) >> 2);
        previous = current;
    }
}

void reconstructFixed(uint32_t predictor, const int32_t* r, int32_t* s, uint32_t n) {
    uint32_t s1 = 0, s2 = 0, s3 = 0;
    switch (predictor) {
        case 0:
            std::memcpy(s, r, n * sizeof(int32_t));
            break;
        case 1:
            for (uint32_t i = 0; i < n; ++i) s[i] = int32_t(s1 += uint32_t(r[i]));
            break;
        case 2:
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t v = 2 * s1 - s2 + uint32_t(r[i]);
                s2 = s1;
                s1 = v;
                s[i] = int32_t(v);
            }
            break;
        case 3:
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t v = 3 * s1 - 3 * s2 + s3 + uint32_t(r[i]);
                s3 = s2;
                s2 = s1;
                s1 = v;
                s[i] = int32_t(v);
            }
            break;
        default: {
            AdaptiveSelector selector;
            for (uint32_t i = 0; i < n; ++i) {
                int32_t v = wrapAdd(selector.predict(), r[i]);
                selector.update(v, i);
                s[i] = v;
            }
            break;
        }
    }
}

}  // namespace

// A quotient too long for one look: count zero bits word by word, but stop
// once the stream is known to have ended.
bool AudioDecoder::readLongRice(uint32_t k, int32_t* value) {
    BitInput* bits = link_.bits;
    uint32_t sign = getBits(1);
    uint64_t quotient = 0;
    for (;;) {
        uint32_t word = bits->peekBits();
        if (word != 0) {
            uint32_t zeros = uint32_t(__builtin_clz(word));
            getBits(zeros + 1);
            quotient += zeros;
            break;
        }
        getBits(32);
        quotient += 32;
        if (pastTheEnd()) {
            fail(kErrDamaged);
            return false;
        }
    }
    uint32_t magnitude = (uint32_t(quotient) << k) | getBits(k);
    *value = sign ? int32_t(0u - magnitude) : int32_t(magnitude);
    return true;
}

// Values are decoded from a 64-bit window filled straight from the bit
// input's buffer; the bit input itself moves once per run of values. Words up
// to the buffer's end are valid (the refill keeps eight words of look-ahead);
// moving the bit input past them performs the refill.
template <class Width>
__attribute__((always_inline)) inline bool AudioDecoder::readRiceRun(int32_t* __restrict out,
                                                                     uint32_t n, Width width) {
    constexpr uint32_t kWords = BitInput::kBufferSize / 4;
    BitInput* bits = link_.bits;
    const uint8_t* buffer = bits->buffer();
    uint32_t k = width.first();
    uint32_t i = 0;
    while (i < n) {
        BitInput::Cursor cursor = bits->cursor();
        uint32_t next = cursor.index;
        uint64_t window = 0;
        uint32_t avail = 0;
        auto load = [&] {
            const uint8_t* p = buffer + size_t(next) * 4;
            uint32_t w =
                uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            window |= uint64_t(w) << (32 - avail);
            avail += 32;
            ++next;
        };
        load();
        window <<= cursor.position;
        avail -= cursor.position;
        bool tooLong = false;
        for (; i < n;) {
            if (avail <= 32 && next < kWords) load();
            const uint64_t afterSign = window << 1;
            // All zeros counts as 63: too long for the window either way.
            const uint32_t zeros = uint32_t(__builtin_clzll(afterSign | 1));
            const uint32_t length = zeros + 2 + k;
            if (length > avail) {
                tooLong = avail > 32;
                break;
            }
            // From the terminating 1 on (zeros <= 62 here): its top k + 1
            // bits are 2^k + the remainder, so no test for k = 0.
            const uint64_t fromOne = afterSign << zeros;
            const uint32_t magnitude = uint32_t(fromOne >> (63 - k)) + ((zeros - 1) << k);
            const uint32_t negative = 0u - uint32_t(window >> 63);
            window = (fromOne << 1) << k;
            avail -= length;
            out[i++] = int32_t((magnitude ^ negative) - negative);
            k = width.next(magnitude);
            if (k == kRiceFailed) break;
        }
        // Every word loaded less the bits before the cursor and those left.
        uint64_t consumed = uint64_t(next - cursor.index) * 32 - cursor.position - avail;
        for (; consumed >= 32; consumed -= 32) cursor = bits->skipped(cursor, 32);
        if (consumed) cursor = bits->skipped(cursor, uint32_t(consumed));
        bits->setCursor(cursor);
        if (k == kRiceFailed) return false;
        if (tooLong) {
            int32_t v;
            if (!readLongRice(k, &v)) return false;
            out[i++] = v;
            k = width.next(audioAbs(v));
            if (k == kRiceFailed) return false;
        }
    }
    return true;
}

ZBX_AUDIO_CLONES bool AudioDecoder::readFixedRice(int32_t* __restrict out, uint32_t n) {
    uint32_t k = getBits(4);
    struct FixedWidth {
        uint32_t k;
        uint32_t first() const { return k; }
        uint32_t next(uint32_t) const { return k; }
    };
    return readRiceRun(out, n, FixedWidth{k});
}

ZBX_AUDIO_CLONES bool AudioDecoder::readAdaptiveRice(int32_t* __restrict out, uint32_t n) {
    // k from -1 up; the sum stays below 2^30 (beyond it the parameter would
    // run off the end of its thresholds). The two thresholds of the current
    // k are kept ready, so each value costs an add and two compares. Passed
    // by value, so the state lives in registers.
    struct AdaptiveWidth {
        int32_t k = 9;
        uint64_t sum = 16384;
        uint32_t first() const { return 9; }
        uint32_t next(uint32_t magnitude) {
            constexpr uint64_t kSumLimit = uint64_t(1) << 30;
            sum = sum - (sum >> 5) + magnitude;
            if (sum >= kSumLimit) return kRiceFailed;
            // With b the sum's bit length, k + 1 from 2^(k+6) is b > k + 6 and
            // k - 1 below 2^(k+5) is b < k + 6: k moves one step towards
            // b - 6, never below -1. The sum never falls below 31.
            const int32_t target = 58 - int32_t(__builtin_clzll(sum));
            int32_t moved = target > k ? k + 1 : target < k ? k - 1 : k;
            k = moved < -1 ? -1 : moved;
            return k > 0 ? uint32_t(k) : 0;
        }
    };
    bool ok = readRiceRun(out, n, AdaptiveWidth{});
    if (!ok && error() == 0) fail(kErrDamaged);
    return ok;
}

bool AudioDecoder::readChannel(ChannelBlock& block, uint32_t n) {
    block.lpc = getBits(1);
    if (block.lpc == 0) {
        block.fixedPredictor = getBits(3);
        if (block.fixedPredictor > 4) {
            fail(kErrDamaged);
            return false;
        }
    } else {
        block.lpcOrder = getBits(5) + 1;
        uint32_t precision = getBits(6);
        if (precision < 2 || precision > 33) {
            fail(kErrDamaged);
            return false;
        }
        for (uint32_t j = 0; j < block.lpcOrder; ++j) {
            uint32_t negative = getBits(1);
            uint32_t magnitude = getBits(precision - 1);
            block.coef[j] = negative ? int32_t(0u - magnitude) : int32_t(magnitude);
        }
        block.lpcShift = getBits(4);
        block.residualFilter = getBits(1);
    }
    block.adaptiveRice = getBits(1);
    return block.adaptiveRice ? readAdaptiveRice(block.residuals, n)
                              : readFixedRice(block.residuals, n);
}

void AudioDecoder::reconstruct(ChannelBlock& block, uint32_t n) {
    int32_t* r = block.residuals;
    if (block.lpc) {
        if (block.residualFilter) {
            int32_t previous = 0;
            for (uint32_t i = 0; i < n; ++i) {
                int32_t current = r[i];
                r[i] = wrapAdd(current, previous >> 1);
                previous = current;
            }
        }
        reconstructLpc(block, r, block.samples, n);
    } else {
        reconstructFixed(block.fixedPredictor, r, block.samples, n);
    }
}

void AudioDecoder::emitBlock(const AudioHeader& header, uint32_t n, uint32_t mode,
                             bool decorrelate) {
    uint32_t channels = header.channels;
    uint32_t bytes = n * channels * 2;
    if (fill_ + bytes > bufferSize_) flush();
    uint8_t* out = buffer_ + fill_;
    if (decorrelate) {
        const int32_t* c0 = blocks_[0]->samples;
        const int32_t* c1 = blocks_[1]->samples;
        for (uint32_t i = 0; i < n; ++i, out += 4) {
            int32_t left, right;
            switch (mode) {
                case 0:
                    left = c0[i];
                    right = c1[i];
                    break;
                case 1:
                    left = c0[i];
                    right = wrapSub(c0[i], c1[i]);
                    break;
                case 2:
                    left = wrapAdd(c0[i], c1[i]);
                    right = c0[i];
                    break;
                default: {
                    int32_t mid = wrapAdd(wrapMul(2, c0[i]), c1[i] & 1);
                    left = wrapAdd(mid, c1[i]) >> 1;
                    right = wrapSub(mid, c1[i]) >> 1;
                    break;
                }
            }
            store16(out, left);
            store16(out + 2, right);
        }
    } else if (channels == 1) {
        const int32_t* s = blocks_[0]->samples;
        for (uint32_t i = 0; i < n; ++i, out += 2) store16(out, s[i]);
    } else {
        for (uint32_t c = 0; c < channels; ++c) {
            const int32_t* s = blocks_[c]->samples;
            uint8_t* p = out + 2 * c;
            for (uint32_t i = 0; i < n; ++i, p += 2 * channels) store16(p, s[i]);
        }
    }
    fill_ += bytes;
}

void AudioDecoder::decodeBlocks(const AudioHeader& header) {
    uint32_t channels = header.channels;
    if (channels == 0 || header.sampleBytes % (2 * channels) != 0) {
        fail(kErrDamaged);
        return;
    }
    bool decorrelate = channels == 2 && (header.audioFlags & kAudioFlagIndependentStereo) == 0;
    uint32_t framesLeft = header.sampleBytes / (2 * channels);
    while (error() == 0 && framesLeft > 0) {
        if (pastTheEnd()) {
            fail(kErrDamaged);
            break;
        }
        uint32_t variable = getBits(1);
        uint32_t mode = getBits(2);
        uint32_t n = variable ? getBits(13) : kAudioBlockFrames;
        if (n == 0 || n > kAudioBlockFrames || n > framesLeft) {
            fail(kErrDamaged);
            break;
        }
        framesLeft -= n;
        bool ok = true;
        for (uint32_t c = 0; c < channels && ok; ++c) ok = readChannel(*blocks_[c], n);
        if (!ok) break;
        for (uint32_t c = 0; c < channels; ++c) reconstruct(*blocks_[c], n);
        emitBlock(header, n, mode, decorrelate);
    }
    flush();
}

}  // namespace zbx
