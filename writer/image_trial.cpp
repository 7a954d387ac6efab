/*
 * Decides whether a bitmap gets the image filter by packing the same bytes twice and comparing the
 * sizes. A small bitmap is tried whole, a larger one through its header and evenly spread bands of
 * rows, so the cost does not grow with the image's height. A failed read or a failed pack counts
 * as no gain.
 */
#include "writer/image_trial.h"

#include <algorithm>

namespace zbx {
namespace {

// Bitmaps up to this size are tried whole, so the choice is exact for them.
constexpr size_t kWholeTrialLimit = 512u << 10;
constexpr uint32_t kBands = 4;
constexpr size_t kBandBytes = 96u << 10;

}  // namespace

bool imageTrialSample(EntrySource& source, const ContentInfo& bitmap,
                      std::vector<uint8_t>& sample) {
    const uint64_t size = source.size();
    const size_t stride = bitmap.rowStride;
    const size_t rows = stride ? size_t((size - bitmap.dataOffset) / stride) : 0;
    const size_t bandRows = std::max<size_t>(1, kBandBytes / std::max<size_t>(stride, 1));
    if (size <= kWholeTrialLimit || rows <= kBands * bandRows) {
        sample.resize(size_t(size));
        return source.read(0, sample.data(), sample.size());
    }
    sample.resize(bitmap.dataOffset + kBands * bandRows * stride);
    if (!source.read(0, sample.data(), bitmap.dataOffset)) return false;
    uint8_t* to = sample.data() + bitmap.dataOffset;
    for (uint32_t band = 0; band < kBands; ++band) {
        // Rows exceed 4 x bandRows here, so the bands cannot overlap, and band 3 ends on the last
        // row: 1000 rows with bands of 32 start at 0, 322, 645 and 968.
        const size_t firstRow = band * (rows - bandRows) / (kBands - 1);
        if (!source.read(bitmap.dataOffset + uint64_t(firstRow) * stride, to, bandRows * stride))
            return false;
        to += bandRows * stride;
    }
    return true;
}

bool imageFilterPays(EntrySource& source, const ContentInfo& bitmap, const ImageTrialPacker& pack) {
    if (bitmap.kind != ContentInfo::kBitmap || bitmap.rowStride == 0) return false;
    std::vector<uint8_t> sample;
    if (!imageTrialSample(source, bitmap, sample)) return false;
    size_t plain = 0;
    size_t filtered = 0;
    if (!pack(sample, FilterChoice::kNone, plain) || !pack(sample, FilterChoice::kImage, filtered))
        return false;
    return filtered < plain;
}

}  // namespace zbx
