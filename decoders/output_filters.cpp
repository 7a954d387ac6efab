#include "decoders/output_filters.h"

#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

// Vector paths chosen at run time by what the processor has: the Paeth run
// with SSE4.1 (its one-step absolute value and blend keep the chain from a
// pixel to the next short) and the statistics with AVX2. Elsewhere, and on
// processors without them, the portable code.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define ZBX_IMAGE_SSE41 1
#include <immintrin.h>
#endif

namespace zbx {
namespace {

// Out of line: run only at evaluations, and the stubs count their bytes.
[[gnu::noinline]] uint32_t nonzeroCount(const uint8_t* seen) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < 256; ++i) n += seen[i];
    return n;
}

// Magnitude of a residual taken as a signed byte.
inline uint32_t magnitude(uint8_t x) {
    return x < 128 ? x : 256u - x;
}

}  // namespace

// ---------------------------------------------------------------------------
// DeltaState

void DeltaState::resetBytes(uint32_t p, uint32_t m) {
    std::memset(byteHistogram, 0, sizeof(byteHistogram));
    std::memset(byteHistory, 0, sizeof(byteHistory));
    predictor = p;
    mask = m;
    count = 0;
}

void DeltaState::resetWords(uint32_t p, uint32_t m) {
    std::memset(wordHigh, 0, sizeof(wordHigh));
    std::memset(wordLow, 0, sizeof(wordLow));
    std::memset(wordHistory, 0, sizeof(wordHistory));
    predictor = p;
    mask = m;
    count = 0;
}

namespace {

// Shared by the five- and nine-predictor forms; k predictors 0..k-1.
template <uint32_t K>
inline void noteBytes(DeltaState& s, uint8_t v) {
    s.byteHistogram[0][v] = 1;
    for (uint32_t k = 1; k < K; ++k) s.byteHistogram[k][uint8_t(s.byteHistory[k - 1] - v)] = 1;
    for (uint32_t k = K - 2; k > 0; --k) s.byteHistory[k] = s.byteHistory[k - 1];
    s.byteHistory[0] = v;
    if ((s.count & s.mask) == s.mask) {
        uint32_t best = 0;
        uint32_t bestCount = nonzeroCount(s.byteHistogram[0]);
        for (uint32_t k = 1; k < K; ++k) {
            uint32_t d = nonzeroCount(s.byteHistogram[k]);
            if (d < bestCount) {
                bestCount = d;
                best = k;
            }
        }
        s.mask = best == s.predictor ? (2 * s.mask + 1) & 0xFFF : 511;
        s.predictor = best;
        std::memset(s.byteHistogram, 0, sizeof(s.byteHistogram));
    }
    s.count++;
}

}  // namespace

void DeltaState::noteByte(uint8_t v) {
    noteBytes<5>(*this, v);
}
void DeltaState::noteByte9(uint8_t v) {
    noteBytes<9>(*this, v);
}

void DeltaState::noteWord(uint16_t v) {
    for (uint32_t k = 0; k < 3; ++k) {
        uint16_t r = uint16_t(wordHistory[k] - v);
        wordHigh[k][r >> 8] = 1;
        wordLow[k][r & 0xFF] = 1;
    }
    wordHistory[2] = wordHistory[1];
    wordHistory[1] = wordHistory[0];
    wordHistory[0] = v;
    if ((count & mask) == mask) {
        uint32_t best = 0;
        uint32_t bestCount = 0xFFFFFFFFu;
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t d = nonzeroCount(wordHigh[k]) + nonzeroCount(wordLow[k]);
            if (d < bestCount) {
                bestCount = d;
                best = k;
            }
        }
        predictor = best;
        std::memset(wordHigh, 0, sizeof(wordHigh));
        std::memset(wordLow, 0, sizeof(wordLow));
    }
    count++;
}

// ---------------------------------------------------------------------------
// DeltaFilter

void DeltaFilter::setup(uint32_t deltaType, uint32_t channelCount) {
    type = deltaType;
    channels = channelCount;
    if (type == 0 || type == 2) {
        for (auto& s : state) s.resetBytes(0, 255);
    } else if (type == 1) {
        state[0].resetWords(0, 255);
    }
}

void applyDeltaBytes(DeltaState* states, uint32_t channels, uint8_t* bytes, uint32_t length) {
    if (channels < 1 || channels > 4) return;
    uint32_t groups = length / channels;
    if (channels == 1) {
        DeltaState& s = states[0];
        for (uint32_t i = 0; i < groups; ++i) bytes[i] = s.unpredictByte(bytes[i]);
        return;
    }
    for (uint32_t g = 0; g < groups; ++g) {
        uint8_t* p = bytes + g * channels;
        for (uint32_t j = 0; j < channels; ++j) p[j] = states[j].unpredictByte(p[j]);
    }
}

void DeltaFilter::applyDelta(uint8_t* bytes, uint32_t length) {
    switch (type) {
        case 0:
            applyDeltaBytes(state, channels, bytes, length);
            break;
        case 1: {
            DeltaState& s = state[0];
            for (uint32_t i = 0; i + 1 < length; i += 2) {
                uint16_t v = s.unpredictWord(uint16_t(bytes[i] | bytes[i + 1] << 8));
                bytes[i] = uint8_t(v);
                bytes[i + 1] = uint8_t(v >> 8);
            }
            break;
        }
        case 2: {
            DeltaState& s = state[0];
            for (uint32_t i = 0; i < length; ++i) bytes[i] = s.unpredictByte9(bytes[i]);
            break;
        }
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// ImageFilter

void ImageFilter::setup(uint32_t width, uint32_t intervalStep, uint32_t intervalMax,
                        uint32_t intervalGrow) {
    stride = 3u * width;  // wraps like the 32-bit original; only compared below
    step_ = int32_t(intervalStep);
    interval = step_;
    maximum = int32_t(intervalMax);
    grow = intervalGrow;
    counter = 0;
    predictor = 0;
    for (auto& s : sums) s = 0;
}

ImageFilter::Predictions ImageFilter::predict(const uint8_t* output, uint32_t i) const {
    Predictions pr;
    uint8_t left = output[i - 3];
    pr.left = left;
    // One row up, inside this stretch; 64-bit so a huge stride cannot wrap.
    int64_t u = int64_t(i) - int64_t(stride);
    if (u >= 0) {
        uint8_t b = output[u];
        pr.up = b;
        if (u >= 3) {
            uint8_t c = output[u - 3];
            pr.average = uint8_t((uint32_t(b) + left) / 2);
            int q = int(left) + int(b) - int(c);
            int pa = q > left ? q - left : left - q;
            int pb = q > b ? q - b : b - q;
            int pc = q > c ? q - c : c - q;
            pr.paeth = (pa <= pb && pa <= pc) ? left : (pb <= pc ? b : c);
        } else {
            pr.average = left;
            pr.paeth = left;
        }
    } else {
        pr.up = left;
        pr.average = left;
        pr.paeth = left;
    }
    return pr;
}

uint8_t ImageFilter::prediction(const Predictions& pr) const {
    switch (predictor) {
        case 1:
            return pr.up;
        case 2:
            return pr.left;
        case 3:
            return pr.average;
        case 4:
            return pr.paeth;
        default:
            return 0;
    }
}

void ImageFilter::note(uint8_t v, const Predictions& pr) {
    sums[0] += magnitude(v);
    sums[1] += magnitude(uint8_t(v - pr.up));
    sums[2] += magnitude(uint8_t(v - pr.left));
    sums[3] += magnitude(uint8_t(v - pr.average));
    sums[4] += magnitude(uint8_t(v - pr.paeth));
    step();
}

void ImageFilter::step() {
    if (counter >= interval) evaluate();
    counter = int32_t(uint32_t(counter) + 1);
}

void ImageFilter::evaluate() {
    uint32_t best = 0;
    for (uint32_t k = 1; k < 5; ++k)
        if (sums[k] < sums[best]) best = k;
    if (best == predictor && grow == 1) {
        // The sum is taken as the 32-bit original does, wrapping.
        int32_t next = int32_t(uint32_t(interval) + uint32_t(this->step_));
        interval = next < maximum ? next : maximum;
    } else {
        interval = this->step_;
    }
    predictor = best;
    for (auto& s : sums) s = 0;
    counter = 0;
}

namespace {

inline uint32_t magnitudeOf(uint8_t x) {
    int v = int(int8_t(x));
    return uint32_t(v < 0 ? -v : v);
}

inline int absOf(int v) {
    return v < 0 ? -v : v;
}

inline int paethOf(int left, int up, int upLeft) {
    const int q = left + up - upLeft;
    const int pa = absOf(q - left), pb = absOf(q - up), pc = absOf(q - upLeft);
    // Selects, not branches: on pictures the choice is close to random.
    const int notC = -int(pb <= pc);
    const int upOrUpLeft = (up & notC) | (upLeft & ~notC);
    const int takeLeft = -(int(pa <= pb) & int(pa <= pc));
    return (left & takeLeft) | (upOrUpLeft & ~takeLeft);
}

// Bytes i to end - 1 of a stretch whose row above and up-left byte lie inside
// it, with one predictor P throughout: no evaluation falls inside. Only the
// chosen prediction is on the byte-to-byte path; the last three bytes stay in
// registers (reloading a byte just stored waits on the store).
template <uint32_t P>
void imageRun(const uint8_t* input, uint8_t* output, uint32_t i, uint32_t end, uint32_t stride) {
    uint8_t a = output[i - 3], b = output[i - 2], c = output[i - 1];
    for (; i < end; ++i) {
        const int left = a;
        const int up = output[i - stride];
        int guess = 0;
        if (P == 1) guess = up;
        if (P == 2) guess = left;
        if (P == 3) guess = (up + left) >> 1;
        if (P == 4) {
            // pa = |up - upLeft| does not wait for the byte to the left;
            // with d = left - upLeft the other two are |d| and |d + up - upLeft|.
            const int upLeft = output[i - stride - 3];
            const int pa = absOf(up - upLeft);
            const int d = left - upLeft;
            const int pb = absOf(d);
            const int pc = absOf(d + up - upLeft);
            const int notC = -int(pb <= pc);
            const int upOrUpLeft = (up & notC) | (upLeft & ~notC);
            const int takeLeft = -(int(pa <= pb) & int(pa <= pc));
            guess = (left & takeLeft) | (upOrUpLeft & ~takeLeft);
        }
        const uint8_t v = uint8_t(input[i] + guess);
        output[i] = v;
        a = b;
        b = c;
        c = v;
    }
}

#ifdef ZBX_IMAGE_SSE41
int cpuExtensions = -1;  // -1 not yet asked, 0 off, 1 on

bool cpuHasSse41() {
    return __builtin_cpu_supports("sse4.1");
}
bool cpuHasAvx2() {
    return __builtin_cpu_supports("avx2");
}

// Paeth one pixel a step, its three bytes in 16-bit lanes: the chain from a
// pixel to the next is a few vector operations instead of three scalar
// chains of a dozen each. Lane 3 carries the next pixel's first byte along
// and is stored only where the next step overwrites it.
__attribute__((target("sse4.1"))) inline __m128i widen(uint32_t w) {
    return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(int(w)));
}
__attribute__((target("sse4.1"))) inline __m128i load3(const uint8_t* p) {
    return widen(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
}

__attribute__((target("sse4.1"))) void paethRunSse41(const uint8_t* input, uint8_t* output,
                                                     uint32_t i, uint32_t end, uint32_t stride) {
    const uint8_t* row = output - stride;
    __m128i a = load3(output + i - 3);
    __m128i c = load3(row + i - 3);
    // The up pixel's fourth byte lies before i too once a row is longer
    // than a pixel, so a 4-byte load stays on final bytes.
    const bool wide = stride > 3;
    for (; i + 4 <= end; i += 3) {
        uint32_t in, up;
        std::memcpy(&in, input + i, 4);
        if (wide)
            std::memcpy(&up, row + i, 4);
        else
            up = uint32_t(row[i]) | uint32_t(row[i + 1]) << 8 | uint32_t(row[i + 2]) << 16;
        const __m128i b = widen(up);
        const __m128i db = _mm_sub_epi16(b, c);
        const __m128i pa = _mm_abs_epi16(db);  // |q - left|: does not wait for the left pixel
        const __m128i da = _mm_sub_epi16(a, c);
        const __m128i pb = _mm_abs_epi16(da);
        const __m128i pc = _mm_abs_epi16(_mm_add_epi16(da, db));
        const __m128i bc = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        // Bytes add without carrying into the zero high bytes: modulo 256.
        a = _mm_add_epi8(widen(in), _mm_blendv_epi8(a, bc, notA));
        const int32_t v = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
        std::memcpy(output + i, &v, 4);
        c = b;
    }
    for (; i < end; ++i) output[i] = uint8_t(input[i] + paethOf(output[i - 3], row[i], row[i - 3]));
}
#endif

#ifdef ZBX_IMAGE_SSE41
int cpuWideSums = -1;  // -1 not yet asked, 0 off, 1 on

__attribute__((target("avx2"))) inline __m256i paeth16Avx2(__m256i a, __m256i b, __m256i c) {
    const __m256i pa = _mm256_abs_epi16(_mm256_sub_epi16(b, c));
    const __m256i pb = _mm256_abs_epi16(_mm256_sub_epi16(a, c));
    const __m256i pc =
        _mm256_abs_epi16(_mm256_sub_epi16(_mm256_add_epi16(a, b), _mm256_add_epi16(c, c)));
    const __m256i bc = _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc));
    const __m256i notA = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
    return _mm256_blendv_epi8(a, bc, notA);
}

// The sums of imageSums 32 bytes a step; returns where it stopped. The
// sums wrap at 32 bits whatever the grouping, so the result is the same.
__attribute__((target("avx2"))) uint32_t imageSumsAvx2(const uint8_t* output, uint32_t i,
                                                       uint32_t end, uint32_t stride,
                                                       uint32_t* sums) {
    const uint8_t* row = output - stride;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi8(1);
    __m256i t[5] = {zero, zero, zero, zero, zero};
    for (; i + 32 <= end; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(output + i));
        const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(output + i - 3));
        const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        const __m256i upLeft = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i - 3));
        const __m256i average = _mm256_sub_epi8(_mm256_avg_epu8(up, left),
                                                _mm256_and_si256(_mm256_xor_si256(up, left), one));
        const __m256i paeth = _mm256_packus_epi16(
            paeth16Avx2(_mm256_unpacklo_epi8(left, zero), _mm256_unpacklo_epi8(up, zero),
                        _mm256_unpacklo_epi8(upLeft, zero)),
            paeth16Avx2(_mm256_unpackhi_epi8(left, zero), _mm256_unpackhi_epi8(up, zero),
                        _mm256_unpackhi_epi8(upLeft, zero)));
        const __m256i residual[5] = {v, _mm256_sub_epi8(v, up), _mm256_sub_epi8(v, left),
                                     _mm256_sub_epi8(v, average), _mm256_sub_epi8(v, paeth)};
        for (int k = 0; k < 5; ++k) {
            // A residual's magnitude as a signed byte is min(d, -d) on bytes.
            const __m256i d = residual[k];
            const __m256i m = _mm256_min_epu8(d, _mm256_sub_epi8(zero, d));
            t[k] = _mm256_add_epi64(t[k], _mm256_sad_epu8(m, zero));
        }
    }
    for (int k = 0; k < 5; ++k) {
        const __m128i h =
            _mm_add_epi64(_mm256_castsi256_si128(t[k]), _mm256_extracti128_si256(t[k], 1));
        sums[k] +=
            uint32_t(_mm_cvtsi128_si32(h)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(h, 8)));
    }
    return i;
}
#endif

// The statistics of bytes i to end - 1 once they are final: every byte on its
// own. Unsigned sums wrap as the 32-bit original's do.
void imageSums(const uint8_t* output, uint32_t i, uint32_t end, uint32_t stride, uint32_t* sums) {
    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    const uint8_t* row = output - stride;
#if defined(__SSE2__) && defined(__x86_64__)
    // SSE2 is part of x86-64: sixteen bytes a step. Paeth needs 16-bit lanes;
    // a residual's magnitude is min(d, -d) on bytes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    __m128i t0 = zero, t1 = zero, t2 = zero, t3 = zero, t4 = zero;
    auto load = [](const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    auto magnitude = [&](__m128i d) {
        return _mm_sad_epu8(_mm_min_epu8(d, _mm_sub_epi8(zero, d)), zero);
    };
    auto abs16 = [](__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); };
    auto paeth16 = [&](__m128i a, __m128i b, __m128i c) {
        const __m128i pa = abs16(_mm_sub_epi16(b, c));
        const __m128i pb = abs16(_mm_sub_epi16(a, c));
        const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
        const __m128i notC = _mm_or_si128(_mm_cmpgt_epi16(pc, pb), _mm_cmpeq_epi16(pc, pb));
        const __m128i bc = _mm_or_si128(_mm_and_si128(notC, b), _mm_andnot_si128(notC, c));
        const __m128i takeA = _mm_andnot_si128(
            _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), _mm_set1_epi16(-1));
        return _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bc));
    };
    for (; i + 16 <= end; i += 16) {
        const __m128i v = load(output + i);
        const __m128i left = load(output + i - 3);
        const __m128i up = load(row + i);
        const __m128i upLeft = load(row + i - 3);
        const __m128i average =
            _mm_sub_epi8(_mm_avg_epu8(up, left), _mm_and_si128(_mm_xor_si128(up, left), one));
        const __m128i paeth =
            _mm_packus_epi16(paeth16(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(up, zero),
                                     _mm_unpacklo_epi8(upLeft, zero)),
                             paeth16(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(up, zero),
                                     _mm_unpackhi_epi8(upLeft, zero)));
        t0 = _mm_add_epi64(t0, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
        t1 = _mm_add_epi64(t1, magnitude(_mm_sub_epi8(v, up)));
        t2 = _mm_add_epi64(t2, magnitude(_mm_sub_epi8(v, left)));
        t3 = _mm_add_epi64(t3, magnitude(_mm_sub_epi8(v, average)));
        t4 = _mm_add_epi64(t4, magnitude(_mm_sub_epi8(v, paeth)));
    }
    auto total = [](__m128i t) {
        return uint32_t(_mm_cvtsi128_si32(t)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(t, 8)));
    };
    s0 = total(t0), s1 = total(t1), s2 = total(t2), s3 = total(t3), s4 = total(t4);
#endif
    for (; i < end; ++i) {
        const uint8_t v = output[i];
        const int left = output[i - 3];
        const int up = row[i];
        const int upLeft = row[i - 3];
        const int average = (up + left) >> 1;
        const int paeth = paethOf(left, up, upLeft);
        s0 += magnitudeOf(v);
        s1 += magnitudeOf(uint8_t(v - up));
        s2 += magnitudeOf(uint8_t(v - left));
        s3 += magnitudeOf(uint8_t(v - average));
        s4 += magnitudeOf(uint8_t(v - paeth));
    }
    sums[0] += s0, sums[1] += s1, sums[2] += s2, sums[3] += s3, sums[4] += s4;
}

}  // namespace

void imageFilterUseCpuExtensions(int use) {
#ifdef ZBX_IMAGE_SSE41
    cpuExtensions = use && cpuHasSse41() ? 1 : 0;
    cpuWideSums = use && cpuHasAvx2() ? 1 : 0;
#else
    (void)use;
#endif
}

void ImageFilter::applyImage(const uint8_t* input, uint8_t* output, uint32_t length) {
    uint32_t head = length < 3 ? length : 3;
    for (uint32_t i = 0; i < head; ++i) output[i] = input[i];
    // Bytes whose row above and up-left byte lie inside the stretch take the
    // fast path; the first row and a bit go the general way. A row of up to
    // two bytes reads the byte itself or its neighbour as "up": general too.
    uint64_t full = uint64_t(stride) + 3;
    if (stride < 3) full = uint64_t(length) + 1;
    uint32_t i = 3;
    for (; i < length && i < full; ++i) {
        Predictions pr = predict(output, i);
        uint8_t v = uint8_t(input[i] + prediction(pr));
        output[i] = v;
        note(v, pr);
    }
    while (i < length) {
        // Runs up to and including the byte after whose sums the next
        // evaluation is due; within a run the predictor stays.
        const int64_t due = counter >= interval ? 1 : int64_t(interval) - counter + 1;
        const uint32_t run = due < int64_t(length - i) ? uint32_t(due) : length - i;
        const uint32_t end = i + run;
        switch (predictor) {
            case 1:
                imageRun<1>(input, output, i, end, stride);
                break;
            case 2:
                imageRun<2>(input, output, i, end, stride);
                break;
            case 3:
                imageRun<3>(input, output, i, end, stride);
                break;
            case 4:
#ifdef ZBX_IMAGE_SSE41
                if (cpuExtensions < 0) cpuExtensions = cpuHasSse41() ? 1 : 0;
                if (cpuExtensions) {
                    paethRunSse41(input, output, i, end, stride);
                    break;
                }
#endif
                imageRun<4>(input, output, i, end, stride);
                break;
            default:
                imageRun<0>(input, output, i, end, stride);
                break;
        }
        uint32_t summed = i;
#ifdef ZBX_IMAGE_SSE41
        if (cpuWideSums < 0) cpuWideSums = cpuHasAvx2() ? 1 : 0;
        if (cpuWideSums) summed = imageSumsAvx2(output, i, end, stride, sums);
#endif
        imageSums(output, summed, end, stride, sums);
        i = end;
        if (int64_t(run) == due) {
            evaluate();
            counter = 1;
        } else {
            counter = int32_t(uint32_t(counter) + run);
        }
    }
}

// ---------------------------------------------------------------------------
// x86

void applyX86(uint8_t* bytes, uint32_t length, EntryDecodeState& state) {
    if (length >= 256) {
        const int32_t fileSize = state.x86FileSize;
        const uint32_t end = length - 7;
        for (uint32_t i = 0; i < end;) {
            if (bytes[i] != 0xE8) {
                const void* next = std::memchr(bytes + i, 0xE8, end - i);
                if (!next) break;
                i = uint32_t(static_cast<const uint8_t*>(next) - bytes);
            }
            uint8_t* p = bytes + i + 1;
            int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
            int32_t pos = int32_t(uint32_t(state.x86Position) + i);
            if (v != int32_t(0x80000000u) && v != 0x7FFFFFFF) {
                if (v > 0 && v < fileSize) {
                    v = int32_t(uint32_t(v) - uint32_t(pos));
                } else if (v < 0 && -v < pos) {
                    v = int32_t(uint32_t(v) + uint32_t(fileSize));
                }
                uint32_t u = uint32_t(v);
                p[0] = uint8_t(u);
                p[1] = uint8_t(u >> 8);
                p[2] = uint8_t(u >> 16);
                p[3] = uint8_t(u >> 24);
            }
            i += 5;
        }
    }
    state.x86Position = int32_t(uint32_t(state.x86Position) + length);
}

// ---------------------------------------------------------------------------
// Filter header and piece rule

void OutputFilters::clearForEntry() {
    filterActive_ = false;
    inPrefix_ = false;
    flags_ = 0;
    prefixLength_ = 0;
    prefixPassed_ = 0;
    delta.type = 0;
    delta.channels = 0;
}

void OutputFilters::readHeader(BitInput& bits, EngineLink& engine, EntryDecodeState& state) {
    uint8_t b[17];
    auto readBytes = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            b[i] = uint8_t(bits.getBits(8));
            if (engine.error() != kOk) return false;
        }
        return true;
    };
    auto le32 = [&](uint32_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    // A header cut short by an error keeps the fields read so far.
    b[0] = uint8_t(bits.getBits(8));
    if (engine.error() != kOk) {
        state.filterFlags = flags_ = b[0];
        return;
    }
    b[1] = uint8_t(bits.getBits(8));
    state.filterFlags = flags_ = uint32_t(b[0]) | uint32_t(b[1]) << 8;
    if (engine.error() != kOk) return;
    if (flags_ & kFilterDelta) {
        if (!readBytes(6)) return;
        prefixLength_ = le32(2);
        prefixPassed_ = 0;
        inPrefix_ = true;
        filterActive_ = true;
        delta.setup(b[0], b[1]);
    }
    if (flags_ & kFilterImage) {
        if (!readBytes(17)) return;
        prefixLength_ = le32(0);
        prefixPassed_ = 0;
        inPrefix_ = true;
        filterActive_ = true;
        image.setup(le32(4), le32(8), le32(12), b[16]);
    }
}

void OutputFilters::transform(const uint8_t* in, uint8_t* out, uint32_t length) {
    if (flags_ & kFilterDelta) {
        if (in != out) std::memcpy(out, in, length);
        delta.applyDelta(out, length);
    } else {
        image.applyImage(in, out, length);
    }
}

const uint8_t* OutputFilters::apply(const uint8_t* piece, uint32_t length, uint8_t* output,
                                    EntryDecodeState& state) {
    const bool x86 = (state.filterFlags & kFilterX86) != 0;
    const uint8_t* result = piece;
    if (filterActive_ && length > 0) {
        if (inPrefix_) {
            if (uint64_t(prefixLength_) < uint64_t(prefixPassed_) + length) {
                inPrefix_ = false;
                uint32_t k = prefixLength_ - prefixPassed_;
                std::memcpy(output, piece, k);
                transform(piece + k, output + k, length - k);
                result = output;
            } else {
                prefixPassed_ += length;
            }
        } else {
            transform(piece, output, length);
            result = output;
        }
    }
    if (x86) {
        if (result != output) std::memcpy(output, piece, length);
        applyX86(output, length, state);
        result = output;
    } else {
        state.x86Position = int32_t(uint32_t(state.x86Position) + length);
    }
    return result;
}

}  // namespace zbx
