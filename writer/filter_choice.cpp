/*
 * Picks an entry's output filter from the caller's choice, its name and its first bytes, and fills
 * in that filter's settings. The tests run in the order x86, image, delta, and the first that
 * applies decides.
 */
#include "writer/filter_choice.h"

#include "writer/lz_content.h"

namespace zbx {

bool chooseOutputFilter(EntrySource& source, const std::string& name, FilterChoice choice,
                        FilterSettings& filterSettings, const ImageTrialPacker& trial) {
    if (choice == FilterChoice::kNone || source.size() == 0) return false;
    std::vector<uint8_t> prefix;
    if (!readPrefix(source, kContentPrefix, prefix)) return false;
    ContentInfo info = detectContent(prefix.data(), prefix.size(), name);
    if (choice == FilterChoice::kX86 ||
        (choice == FilterChoice::kAuto && info.kind == ContentInfo::kExecutable)) {
        filterSettings.flags = kFilterX86;
        return true;
    }
    if (choice == FilterChoice::kImage ||
        (choice == FilterChoice::kAuto && info.kind == ContentInfo::kBitmap)) {
        // The filter needs the bitmap's width, so even an explicit kImage gives no filter on other
        // content.
        if (info.kind != ContentInfo::kBitmap || info.width == 0) return false;
        if (choice == FilterChoice::kAuto && !imageFilterPays(source, info, trial)) return false;
        filterSettings.flags = kFilterImage;
        filterSettings.prefixLength = info.dataOffset;
        filterSettings.imageWidth = imageFilterWidth(info);
        return true;
    }
    if (choice == FilterChoice::kDelta ||
        (choice == FilterChoice::kAuto && info.kind == ContentInfo::kAudio)) {
        filterSettings.flags = kFilterDelta;
        // Audio keeps its header out of the filter; other data under an explicit kDelta is
        // filtered from its first byte.
        filterSettings.prefixLength = info.kind == ContentInfo::kAudio ? info.dataOffset : 0;
        uint32_t channels = info.channels ? info.channels : 1;
        if (info.bitsPerSample == 16 && channels == 1) {
            filterSettings.deltaType = 1;
        } else {
            filterSettings.deltaType = 0;
            // One lane for each byte of a sample frame: 16-bit stereo gives 2 * 2 = 4. Delta type
            // 0 takes at most 4 lanes, so 16-bit audio with 6 channels, 12 lanes, falls back to 1.
            uint32_t lanes = channels * (info.bitsPerSample == 16 ? 2 : 1);
            filterSettings.channels = lanes <= 4 ? lanes : 1;
        }
        return true;
    }
    return false;
}

}  // namespace zbx
