#include "writer/image_trial.h"

#include <algorithm>

namespace zbx {
namespace {

// Bitmaps up to this size are tried whole, so the choice is exact for them.
constexpr size_t kWholeTrialLimit = 512u << 10;
constexpr uint32_t kBands = 4;
constexpr size_t kBandBytes = 96u << 10;

}  // namespace

std::vector<uint8_t> imageTrialSample(const uint8_t* data, size_t size, const ContentInfo& bitmap) {
    const size_t stride = bitmap.rowStride;
    const size_t rows = stride ? (size - bitmap.dataOffset) / stride : 0;
    const size_t bandRows = std::max<size_t>(1, kBandBytes / std::max<size_t>(stride, 1));
    if (size <= kWholeTrialLimit || rows <= kBands * bandRows)
        return std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> sample(data, data + bitmap.dataOffset);
    for (uint32_t band = 0; band < kBands; ++band) {
        const size_t firstRow = band * (rows - bandRows) / (kBands - 1);
        const uint8_t* from = data + bitmap.dataOffset + firstRow * stride;
        sample.insert(sample.end(), from, from + bandRows * stride);
    }
    return sample;
}

bool imageFilterPays(const uint8_t* data, size_t size, const ContentInfo& bitmap,
                     const ImageTrialPacker& pack) {
    if (bitmap.kind != ContentInfo::kBitmap || bitmap.rowStride == 0) return false;
    const std::vector<uint8_t> sample = imageTrialSample(data, size, bitmap);
    size_t plain = 0;
    size_t filtered = 0;
    if (!pack(sample, FilterChoice::kNone, plain) || !pack(sample, FilterChoice::kImage, filtered))
        return false;
    return filtered < plain;
}

}  // namespace zbx
