#include "writer/lz_encoder.h"

#include <algorithm>

#include "decoders/lz_format.h"
#include "writer/bit_writer.h"
#include "writer/image_trial.h"
#include "writer/lz_content.h"

namespace zbx {
namespace {

constexpr uint32_t kSmallestWindow = 32u << 10;
constexpr uint32_t kLargestWindow = 8u << 20;
// Solid buffers are addressed with 32-bit positions.
constexpr size_t kSolidBufferLimit = size_t(3) << 30;
// Input positions parsed before their operations are written out.
constexpr size_t kParseSlice = size_t(4) << 20;

uint32_t log2Floor(uint64_t v) {
    uint32_t n = 0;
    while (v > 1) v >>= 1, ++n;
    return n;
}

class LzEntryEncoder : public EntryEncoder {
  public:
    LzEntryEncoder(const EncoderSettings& settings, const LzEncoderTuning& tuning)
        : settings_(settings), tuning_(tuning) {}

    bool encode(const uint8_t* data, size_t size, const std::string& name, bool continueState,
                EncodedEntry& out, std::string& error) override;

  private:
    uint32_t windowFor(size_t size) const;
    FilterSettings chooseFilter(const uint8_t* data, size_t size, const std::string& name,
                                ContentInfo& content) const;
    // The trial runs encoders of this entry's own tuning.
    ImageTrialPacker trialPacker() const {
        return imageTrialPacker(settings_, [tuning = tuning_](const EncoderSettings& trial) {
            return std::make_unique<LzEntryEncoder>(trial, tuning);
        });
    }
    void writeLz(BitWriter& bits, std::vector<LzOp>& ops, const DistanceClass& dc, bool last);

    EncoderSettings settings_;
    LzEncoderTuning tuning_;
    // The solid chain: every byte the decoder's window has seen since the
    // chain began, and a parser that knows their positions.
    std::vector<uint8_t> chain_;
    std::unique_ptr<LzParser> parser_;
    uint32_t chainWindow_ = 0;
    uint64_t windowPosition_ = 0;
    bool started_ = false;
};

uint32_t LzEntryEncoder::windowFor(size_t size) const {
    uint32_t w = settings_.windowSize ? settings_.windowSize
                                      : lzDefaultWindow(settings_.method, settings_.level);
    if (settings_.solid || settings_.windowSize) return w;
    // A lone entry needs no window larger than itself.
    uint32_t fit = kSmallestWindow;
    while (fit < size && fit < w) fit <<= 1;
    return std::min(w, fit);
}

FilterSettings LzEntryEncoder::chooseFilter(const uint8_t* data, size_t size,
                                            const std::string& name, ContentInfo& content) const {
    content = detectContent(data, size, name);
    FilterSettings filterSettings;
    FilterChoice choice = settings_.filter;
    if (choice == FilterChoice::kAuto) {
        switch (content.kind) {
            case ContentInfo::kExecutable:
                filterSettings.flags = kFilterX86;
                break;
            case ContentInfo::kBitmap:
                if (!imageFilterPays(data, size, content, trialPacker())) break;
                filterSettings.flags = kFilterImage;
                filterSettings.prefixLength = content.dataOffset;
                filterSettings.imageWidth = imageFilterWidth(content);
                break;
            default:
                break;  // audio goes into multimedia blocks
        }
        return filterSettings;
    }
    switch (choice) {
        case FilterChoice::kX86:
            filterSettings.flags = kFilterX86;
            break;
        case FilterChoice::kDelta:
            filterSettings.flags = kFilterDelta;
            if (content.kind == ContentInfo::kAudio) {
                filterSettings.prefixLength = content.dataOffset;
                if (content.bitsPerSample == 16) {
                    filterSettings.deltaType = 1;
                } else {
                    filterSettings.deltaType = 0;
                    filterSettings.channels = content.channels;
                }
            }
            break;
        case FilterChoice::kImage:
            filterSettings.flags = kFilterImage;
            filterSettings.prefixLength =
                content.kind == ContentInfo::kBitmap ? content.dataOffset : 0;
            filterSettings.imageWidth =
                content.kind == ContentInfo::kBitmap ? imageFilterWidth(content) : 1024;
            break;
        default:
            break;
    }
    return filterSettings;
}

void LzEntryEncoder::writeLz(BitWriter& bits, std::vector<LzOp>& ops, const DistanceClass& dc,
                             bool last) {
    const size_t step = std::clamp<uint32_t>(tuning_.blockOps, 1, 32767);
    size_t at = 0;
    // Before the last slice only whole blocks go out; the rest waits for more.
    for (; last ? at < ops.size() : ops.size() - at > step; at += step) {
        size_t n = std::min(step, ops.size() - at);
        LzBlockOptions options = tuning_.block;
        // A count of 0 means "to the end of the entry": only for the last block.
        options.countZero = options.countZero && last && at + n == ops.size();
        writeLzBlock(bits, ops.data() + at, n, dc, options, tuning_.usage);
    }
    ops.erase(ops.begin(), ops.begin() + long(std::min(at, ops.size())));
}

bool LzEntryEncoder::encode(const uint8_t* data, size_t size, const std::string& name,
                            bool continueState, EncodedEntry& out, std::string& error) {
    const bool continued = continueState && started_;
    const uint32_t window = continued ? chainWindow_ : windowFor(size);
    if (window < kSmallestWindow || window > kLargestWindow || (window & (window - 1))) {
        error = "window size must be a power of two from 32 KiB to 8 MiB";
        return false;
    }
    const DistanceClass& dc = distanceClassFor(window);
    const uint32_t maxDistance =
        std::min<uint32_t>(window, dc.base[dc.slots - 1] + (1u << dc.extra[dc.slots - 1]));

    ContentInfo content;
    FilterSettings filterSettings =
        tuning_.filter ? *tuning_.filter : chooseFilter(data, size, name, content);
    const uint32_t startPosition = continued ? uint32_t(windowPosition_ & (window - 1)) : 0;
    std::vector<uint8_t> stored;
    if (!filterForward(data, size, startPosition, window, filterSettings, stored)) {
        // An operand aimed exactly at the file's end cannot be stored: no x86.
        filterSettings.flags &= ~uint32_t(kFilterX86);
        filterForward(data, size, startPosition, window, filterSettings, stored);
    }

    if (!continued || !parser_ || chain_.size() + size > kSolidBufferLimit) {
        chain_.clear();
        parser_ = std::make_unique<LzParser>(tuning_.parse, window, maxDistance);
    }
    const size_t begin = chain_.size();
    if (chain_.empty())
        chain_ = std::move(stored);
    else
        chain_.insert(chain_.end(), stored.begin(), stored.end());
    const uint8_t* buffer = chain_.data();
    const size_t end = chain_.size();

    BitWriter bits;
    out.hasFilterHeader = filterSettings.flags != 0;
    if (out.hasFilterHeader) writeFilterHeader(bits, filterSettings);

    LzRepState state;
    std::vector<LzOp> ops;
    // Multimedia blocks: forced by the caller, or PCM audio found by content.
    std::optional<MultimediaParams> mm = tuning_.multimedia;
    size_t mmBegin = end;
    if (mm) {
        mmBegin = begin;
    } else if (content.kind == ContentInfo::kAudio && settings_.filter == FilterChoice::kAuto &&
               !tuning_.filter) {
        MultimediaParams p;
        if (content.bitsPerSample == 16) {
            p.wordSamples = 1;
            p.codedChannels = std::min<uint32_t>(4, 2 * content.channels);
        } else {
            p.deltaChannels = content.channels;
            p.codedChannels = content.channels;
        }
        mm = p;
        mmBegin = begin + content.dataOffset;
    }
    // Parsed a slice at a time, each slice's whole blocks written at once:
    // the operations in memory stay bounded by the slice, not the entry.
    for (size_t at = begin; at < mmBegin;) {
        size_t to = std::min(mmBegin, at + kParseSlice);
        parser_->parse(buffer, 0, at, to, state, ops);
        at = to;
        writeLz(bits, ops, dc, at >= mmBegin);
    }
    if (begin >= mmBegin) writeLz(bits, ops, dc, true);
    if (mm && mmBegin < end) {
        parser_->insert(buffer, mmBegin, end);
        uint32_t blockLength =
            std::clamp<uint32_t>(tuning_.multimediaLength, 1, kMultimediaMaxLength);
        // Whole sample groups per block, so channels stay in step.
        uint32_t group =
            mm->wordSamples ? 2 * std::max<uint32_t>(1, mm->codedChannels / 2) : mm->deltaChannels;
        if (!tuning_.multimedia && blockLength > group) blockLength -= blockLength % group;
        for (size_t at = mmBegin; at < end; at += blockLength) {
            uint32_t n = uint32_t(std::min<size_t>(blockLength, end - at));
            if (!writeMultimediaBlock(bits, buffer + at, n, *mm, tuning_.usage)) {
                error = "multimedia block predictor cannot produce these bytes";
                return false;
            }
        }
    }

    out.packed = bits.finish();
    out.method = settings_.method;
    out.windowSelector = log2Floor(window) - 15;

    started_ = true;
    chainWindow_ = window;
    windowPosition_ = continued ? windowPosition_ + size : size;
    return true;
}

}  // namespace

uint32_t lzDefaultWindow(uint32_t method, int level) {
    static const uint32_t byMethod[5] = {0, 256u << 10, 1u << 20, 4u << 20, 8u << 20};
    uint32_t w = byMethod[std::clamp<uint32_t>(method, 1, 4)];
    if (level <= 2) w = std::min<uint32_t>(w, 1u << 20);
    return w;
}

LzEncoderTuning lzTuningFor(uint32_t method, int level) {
    LzEncoderTuning t;
    level = std::clamp(level, 1, 9);
    struct Base {
        uint32_t chain, nice, lazy;
    };
    static const Base bases[5] = {{0, 0, 0}, {6, 32, 0}, {24, 64, 1}, {64, 128, 1}, {192, 258, 1}};
    const Base& b = bases[std::clamp<uint32_t>(method, 1, 4)];
    t.parse.chainDepth = std::max<uint32_t>(1, b.chain * uint32_t(level) / 5);
    t.parse.niceLength = b.nice;
    t.parse.lazySteps = level <= 1 ? 0 : b.lazy;
    t.block.allThresholds = method >= 4 && level >= 7;
    t.block.tryTwoTables = level >= 2;
    return t;
}

std::unique_ptr<EntryEncoder> makeLzEncoderTuned(const EncoderSettings& settings,
                                                 const LzEncoderTuning& tuning,
                                                 std::string& error) {
    if (settings.method < 1 || settings.method > 4) {
        error = "methods 1 to 4 only";
        return nullptr;
    }
    if (settings.windowSize &&
        (settings.windowSize < kSmallestWindow || settings.windowSize > kLargestWindow ||
         (settings.windowSize & (settings.windowSize - 1)))) {
        error = "window size must be a power of two from 32 KiB to 8 MiB";
        return nullptr;
    }
    return std::make_unique<LzEntryEncoder>(settings, tuning);
}

std::unique_ptr<EntryEncoder> makeLzEncoder(const EncoderSettings& settings, std::string& error) {
    return makeLzEncoderTuned(settings, lzTuningFor(settings.method, settings.level), error);
}

const char* lzEncoderHelpText() {
    return "Methods 1 to 4 (LZ with prefix codes; one stream format, one decoder):\n"
           "  -m 1  fastest: greedy parsing, short hash chains, 256 KiB window\n"
           "  -m 2  lazy parsing, 1 MiB window\n"
           "  -m 3  lazy parsing with deeper chains, 4 MiB window\n"
           "  -m 4  best: deepest chains, every table threshold tried, 8 MiB window\n"
           "  The level (1..9) scales the search depth; levels 1 and 2 cap the window\n"
           "  at 1 MiB. --window sets the window (a power of two, 32 KiB to 8 MiB); a\n"
           "  non-solid entry never gets a window larger than itself needs. A solid\n"
           "  archive keeps one window for all its entries.\n"
           "  Filters by content (--filter auto): x86 calls for executables (left off\n"
           "  for a file the filter cannot represent), row prediction for 24-bit\n"
           "  bitmaps, range-coded sample prediction blocks for PCM audio (WAV).\n";
}

}  // namespace zbx
